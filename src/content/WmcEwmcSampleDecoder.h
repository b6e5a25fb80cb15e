#pragma once

#include "content/IEncryptedSampleDecoder.h"
#include "content/WmcEwmcCodec.h"

namespace zep
{
/** Reads sample banks from sample-bank container files under the request's memory budgets, for
    the bank loader thread. Stateless; shared by the processor and the loader.
*/
class WmcEwmcSampleDecoder : public IEncryptedSampleDecoder
{
public:
    WmcEwmcSampleDecoder (std::uint64_t containerSeed, WmcEwmcReadLimits readLimits);

    /** Major 1, minor 1. */
    std::uint32_t getApiVersion() const override;

    /** Returns only the bank; the container's tone is dropped. */
    SampleBankLoadResult decodeBank (const SampleBankLoadRequest& request,
                                     const DecodeCancellationFlag& flag) const override;

private:
    std::uint64_t seed;
    WmcEwmcReadLimits limits;
};
} // namespace zep
