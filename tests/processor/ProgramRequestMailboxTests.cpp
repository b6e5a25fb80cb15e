/*
 * Places, takes and clears requests in a mailbox that holds one at a time, and checks by serial
 * number which request survives. A taken word of 0 means the mailbox was empty, and taking a
 * request empties it.
 */
#include "processor/ProgramRequestMailbox.h"

#include <gtest/gtest.h>

namespace
{
using zep::ProgramRequestMailbox;

TEST (ProgramRequestMailbox, NewerSerialsWinAndOlderOnesAreCleared)
{
    // Order holds across the 32-bit wrap: 2 lies four steps after 0xfffffffe, so it replaces it,
    // and the reverse placement is ignored.
    const struct
    {
        const char* name;
        std::uint32_t waitingSerial;
        std::uint32_t placedSerial;
        std::uint32_t expectedSerial;
    } cases[] = {
        { "empty word takes the request", 0, 7, 7 },    { "newer replaces older", 3, 4, 4 },
        { "older never replaces newer", 9, 8, 9 },      { "equal serial keeps the first", 5, 5, 5 },
        { "newer across the wrap", 0xfffffffeu, 2, 2 }, { "older across the wrap", 2, 0xfffffffeu, 2 },
    };

    for (const auto& c : cases)
    {
        ProgramRequestMailbox mailbox;

        // A waiting serial of 0 stands for an empty mailbox, so nothing is placed first.
        if (c.waitingSerial != 0)
            mailbox.place (c.waitingSerial, 11);

        mailbox.place (c.placedSerial, 22);
        const auto taken = ProgramRequestMailbox::decode (mailbox.take());
        EXPECT_EQ (taken.serial, c.expectedSerial) << c.name;
        EXPECT_FALSE (mailbox.isPending()) << c.name;
    }

    ProgramRequestMailbox mailbox;
    mailbox.place (10, 3);
    // The given serial is itself included: 9 leaves request 10 waiting, 10 removes it.
    mailbox.clearOlder (9);
    EXPECT_TRUE (mailbox.isPending());
    mailbox.clearOlder (10);
    EXPECT_FALSE (mailbox.isPending());

    mailbox.place (12, 0);
    EXPECT_TRUE (mailbox.isPending()) << "program 0 is a real request";
    const auto taken = ProgramRequestMailbox::decode (mailbox.take());
    EXPECT_EQ (taken.serial, 12u);
    EXPECT_EQ (taken.libraryProgram, 0);
    EXPECT_EQ (mailbox.take(), 0u);
}

TEST (ProgramRequestMailbox, SerialZeroIsSkippedWhenTheCounterWraps)
{
    // The counter goes from 0xffffffff past 0 to 1, so the request placed below carries serial 2.
    std::atomic<std::uint32_t> counter{ 0xfffffffeu };
    EXPECT_EQ (zep::takeRequestSerial (counter), 0xffffffffu);
    EXPECT_EQ (zep::takeRequestSerial (counter), 1u);
    EXPECT_EQ (counter.load(), 1u) << "the latest serial is the counter's value";
    EXPECT_TRUE (zep::isNewerSerial (1u, 0xffffffffu));

    ProgramRequestMailbox mailbox;
    mailbox.place (zep::takeRequestSerial (counter), 0);
    EXPECT_TRUE (mailbox.isPending());
}
} // namespace
