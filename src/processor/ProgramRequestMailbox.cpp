#include "processor/ProgramRequestMailbox.h"

namespace zep
{
std::uint32_t takeRequestSerial (std::atomic<std::uint32_t>& counter) noexcept
{
    auto serial = counter.fetch_add (1) + 1;

    // A serial of 0 with program 0 would encode as an empty mailbox, and 0 marks a restore record
    // that belongs to no request.
    if (serial == 0)
        serial = counter.fetch_add (1) + 1;

    return serial;
}

void ProgramRequestMailbox::place (std::uint32_t serial, int libraryProgram) noexcept
{
    const auto wanted = encode (serial, libraryProgram);
    auto current = word.load();

    while (current == 0 || isNewerSerial (serial, decode (current).serial))
        if (word.compare_exchange_weak (current, wanted))
            return;
}

void ProgramRequestMailbox::clearOlder (std::uint32_t serial) noexcept
{
    auto current = word.load();

    while (current != 0 && !isNewerSerial (decode (current).serial, serial))
        if (word.compare_exchange_weak (current, 0))
            return;
}
} // namespace zep
