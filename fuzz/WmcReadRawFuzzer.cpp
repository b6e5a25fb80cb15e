// Raw bytes into the sample-bank container reader: mostly exercises the header checks.
#include "FuzzInvariants.h"
#include "content/EwmcScheme.h"
#include "content/WmcEwmcCodec.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    using namespace zep;
    const WmcEwmcReadLimits limits{ 2u << 20, 64u << 20 };
    static fuzz::SentinelBank sentinel;
    auto document = fuzz::makeSentinelDocument (sentinel);

    const auto result = WmcEwmcCodec::readFromData (data, size, document, limits, ewmc::containerSeed);
    fuzz::checkReadOutcome (result.wasOk(), document, sentinel.get());
    sentinel.takeBack (document.bank);

    // The same bytes read the same way twice.
    ComboDocument again;
    fuzz::require (WmcEwmcCodec::readFromData (data, size, again, limits, ewmc::containerSeed).getErrorMessage()
                       == result.getErrorMessage(),
                   "a second read of the same bytes ended differently");
    return 0;
}
