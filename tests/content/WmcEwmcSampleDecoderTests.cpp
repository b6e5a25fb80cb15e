/*
 * Runs decodeBank on container files written to disk and pins the status and exact message of each
 * outcome. The parameterised test builds one request that loads as it stands, lets the table
 * entry's setUp change at most one aspect of it, and then decodes, so a different result can be
 * put down to that change. A separate test fixes the API version number. Each parameterised run
 * works in its own temporary folder, which is gone once the test ends.
 */
#include "content/ContentFixtures.h"
#include "content/SampleBankCatalog.h"
#include "content/WmcEwmcSampleDecoder.h"

#include <functional>
#include <gtest/gtest.h>

namespace zep::test
{
namespace
{
constexpr std::uint64_t mebibyte = 1 << 20;

// createTempFile only picks an unused name; createDirectory turns it into a folder, and the
// destructor removes it with everything written inside. Pass it by reference, because destroying a
// copy would delete the directory under the original.
class TemporaryFolder
{
public:
    TemporaryFolder() : folder (juce::File::createTempFile ("decoder-tests")) { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const std::vector<std::uint8_t>& bytes) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // Public so that a case can name a child that was never written, as MissingFile does.
    juce::File folder;
};

struct DecodeCase
{
    // Becomes part of the test name, so it must be unique in the table and free of spaces and
    // punctuation.
    const char* name;
    // Receives the defaults already filled in and changes them in place; an empty body keeps the
    // request that loads.
    std::function<void (SampleBankLoadRequest&, WmcEwmcReadLimits&, DecodeCancellationFlag&, const TemporaryFolder&)>
        setUp;
    SampleBankLoadStatus status;
    const char* message;
};

class WmcEwmcSampleDecoderCases : public testing::TestWithParam<DecodeCase>
{
};

TEST_P (WmcEwmcSampleDecoderCases, StatusAndMessage)
{
    // Declared first so that it is destroyed last, after the decoder and the result.
    TemporaryFolder folder;
    SampleBankLoadRequest request;
    request.file = folder.write ("bank.ewmc", referenceContainer (true));
    request.bankId = "reference.bank";
    request.instanceMemoryBudgetBytes = 64 * mebibyte;
    request.safetyReserveBytes = 4 * mebibyte;
    WmcEwmcReadLimits limits{ 512 * mebibyte, 256 * mebibyte };
    DecodeCancellationFlag flag;
    // Must run before the decoder is constructed, since the limits it may change are a constructor
    // argument.
    GetParam().setUp (request, limits, flag, folder);

    const WmcEwmcSampleDecoder decoder (ewmcReference::seed, limits);
    const auto result = decoder.decodeBank (request, flag);
    EXPECT_EQ (result.status, GetParam().status);
    EXPECT_EQ (result.message, GetParam().message);
    // A bank is present exactly when the status is loaded; every failure has to return null.
    EXPECT_EQ (result.bank != nullptr, GetParam().status == SampleBankLoadStatus::loaded);
}

std::uint64_t referenceFileSize() { return referenceContainer (true).size(); }

// The budget cases build on 64 MiB minus the 4 MiB reserve, which leaves 60 MiB. With 60 MiB
// resident nothing remains. With 60 MiB less the file size resident, exactly the file size
// remains, so staging the file uses it up and the decoded bank no longer fits.
INSTANTIATE_TEST_SUITE_P (
    Requests,
    WmcEwmcSampleDecoderCases,
    testing::Values (
        DecodeCase{ "Loaded",
                    [] (auto&, auto&, auto&, auto&) {},
                    SampleBankLoadStatus::loaded,
                    "WMC/EWMC bank decoded" },
        DecodeCase{ "FlagAlreadySet",
                    [] (auto&, auto&, auto& f, auto&) { f.set(); },
                    SampleBankLoadStatus::cancelled,
                    "WMC/EWMC load was cancelled" },
        DecodeCase{ "MissingFile",
                    [] (auto& r, auto&, auto&, auto& t) { r.file = t.folder.getChildFile ("none"); },
                    SampleBankLoadStatus::ioError,
                    "WMC/EWMC file does not exist" },
        DecodeCase{ "BudgetBelowReserve",
                    [] (auto& r, auto&, auto&, auto&) { r.safetyReserveBytes = r.instanceMemoryBudgetBytes + 1; },
                    SampleBankLoadStatus::overBudget,
                    "No decoded-memory budget remains" },
        DecodeCase{ "ResidentTakesTheRest",
                    [] (auto& r, auto&, auto&, auto&) { r.residentBytes = 60 * mebibyte; },
                    SampleBankLoadStatus::overBudget,
                    "No decoded-memory budget remains" },
        DecodeCase{ "FileFillsWhatIsLeft",
                    [] (auto& r, auto&, auto&, auto&) { r.residentBytes = 60 * mebibyte - referenceFileSize(); },
                    SampleBankLoadStatus::overBudget,
                    "WMC/EWMC file plus decoded bank exceed the remaining peak-memory budget" },
        DecodeCase{ "NoDecodedLimit",
                    [] (auto&, auto& l, auto&, auto&) { l.maxDecodedBytes = 0; },
                    SampleBankLoadStatus::overBudget,
                    "No decoded-memory budget remains after staging WMC/EWMC" },
        DecodeCase{ "ShortFile",
                    [] (auto& r, auto&, auto&, auto& t)
                    { r.file = t.write ("short", std::vector<std::uint8_t> (63, 0)); },
                    SampleBankLoadStatus::invalidBank,
                    "Read limits are invalid" },
        DecodeCase{ "FileAboveTheReadLimit",
                    [] (auto&, auto& l, auto&, auto&) { l.maxFileBytes = referenceFileSize() - 1; },
                    SampleBankLoadStatus::overBudget,
                    "Container exceeds the configured maximum file size" },
        DecodeCase{ "PcmOverTheDecodedBudget",
                    [] (auto&, auto& l, auto&, auto&) {
                        // Leaves 39 bytes for PCM after one bank, four sample and two region
                        // records, which is expected to be too little for the reference bank.
                        l.maxDecodedBytes =
                            catalogBankRecordBytes + 4 * catalogSampleRecordBytes + 2 * catalogRegionRecordBytes + 39;
                    },
                    SampleBankLoadStatus::overBudget,
                    "Decoded PCM exceeds the configured memory budget" },
        DecodeCase{ "CorruptCatalogue",
                    [] (auto& r, auto&, auto&, auto& t)
                    {
                        auto bytes = referenceContainer (true);
                        // Flipping one bit keeps the file size unchanged, so the checksum is what
                        // has to catch it.
                        bytes[70] ^= 1;
                        r.file = t.write ("corrupt", bytes);
                    },
                    SampleBankLoadStatus::invalidBank,
                    "WMC/EWMC catalog CRC32 mismatch" },
        DecodeCase{ "OtherBankId",
                    [] (auto& r, auto&, auto&, auto&) { r.bankId = "other.bank"; },
                    SampleBankLoadStatus::invalidBank,
                    "Decoded WMC/EWMC bankId does not match the requested bankId" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (WmcEwmcSampleDecoder, ApiVersionIsOnePointOne)
{
    // 65537 is 1 * 65536 + 1: major version 1 in the upper 16 bits, minor version 1 in the lower.
    EXPECT_EQ (WmcEwmcSampleDecoder (0, {}).getApiVersion(), 65537u);
}
} // namespace
} // namespace zep::test
