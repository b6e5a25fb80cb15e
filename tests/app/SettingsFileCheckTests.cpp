#include "app/SettingsFileCheck.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

namespace
{

juce::String nested (int depth)
{
    return juce::String::repeatedString ("<A>", depth) + juce::String::repeatedString ("</A>", depth);
}

int nesting (const juce::String& text)
{
    return zep::measureXmlNesting (text.toRawUTF8(), text.getNumBytesAsUTF8(), 1000);
}

} // namespace

TEST (SettingsFileCheck, MeasuresElementNesting)
{
    struct Case
    {
        const char* text;
        int depth;
    };

    const Case cases[] = {
        { "", 0 },
        { "<?xml version=\"1.0\"?>\n<PROPERTIES/>", 0 },
        { "<PROPERTIES><VALUE name=\"a\" val=\"x\"/></PROPERTIES>", 1 },
        { "<P><V name=\"audioSetup\"><DEVICESETUP type=\"JACK\"/></V></P>", 2 },
        { "<P><!-- <a><b><c> --></P>", 1 },
        { "<P><![CDATA[<a><b><c>]]></P>", 1 },
        { "<P v=\"<a><b>\" w='>'><Q/></P>", 1 },
        { "<!DOCTYPE x><P><Q><R></R></Q></P>", 3 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (nesting (c.text), c.depth) << c.text;

    EXPECT_EQ (nesting (nested (5000)), 1001); // stops counting past the limit asked for
}

TEST (SettingsFileCheck, MovesADeeplyNestedOrHugeFileAsideAndKeepsAGoodOne)
{
    const auto folder = juce::File::createTempFile ("settings");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Velmora Plinkett.settings");
    const auto aside = folder.getChildFile ("Velmora Plinkett.settings.damaged");

    EXPECT_TRUE (zep::checkSettingsFile (file)); // missing is fine

    const juce::String good =
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"abc\"/></PROPERTIES>\n";
    ASSERT_TRUE (file.replaceWithText (good, false, false, "\n"));
    EXPECT_TRUE (zep::checkSettingsFile (file));
    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_FALSE (aside.exists());

    const auto deep = "<PROPERTIES>" + nested (200000) + "</PROPERTIES>";
    ASSERT_TRUE (file.replaceWithText (deep, false, false, "\n"));
    EXPECT_FALSE (zep::checkSettingsFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (aside.loadFileAsString(), deep);

    // Loading what is left gives empty settings and no crash.
    juce::PropertiesFile::Options options;
    juce::PropertiesFile properties (file, options);
    EXPECT_TRUE (properties.getAllProperties().size() == 0);

    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.writeText ("<PROPERTIES>", false, false, nullptr);
        const juce::HeapBlock<char> zeros (1024 * 1024, true);
        for (int i = 0; i < 17; ++i)
            out.write (zeros, 1024 * 1024);
    }
    EXPECT_GT (file.getSize(), zep::maximumSettingsFileBytes);
    EXPECT_FALSE (zep::checkSettingsFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_GT (aside.getSize(), zep::maximumSettingsFileBytes); // the older damaged file is replaced

    folder.deleteRecursively();
}
