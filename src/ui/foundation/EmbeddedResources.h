#pragma once

#include <juce_core/juce_core.h>

namespace zep
{

/** A generated resource table seen through its lookups: symbol names and file names in table
    order, and the lookup of a resource's bytes by its symbol name. The user interface searches
    it by file name; tests hand in small tables of their own. */
struct EmbeddedResourceTable
{
    const char* const* symbolNames = nullptr;
    const char* const* fileNames = nullptr;
    int numResources = 0;
    const char* (*getNamedResource) (const char* symbolName, int& sizeInBytes) = nullptr;
};

/** The table of the files the user interface and the demo songs need (ZepUiData). */
EmbeddedResourceTable getUiResourceTable() noexcept;

/** The bytes of a resource found by file name, or null data and size 0. */
struct EmbeddedResourceBytes
{
    const char* data = nullptr;
    int size = 0;
};

/** The first resource of the table whose file name ends with fileName, ignoring case. With
    skipEmptyEntries, a matching entry without bytes is passed over and the search goes on;
    without it, the first match is the answer even when it is empty. */
EmbeddedResourceBytes
    findEmbeddedResource (const EmbeddedResourceTable& table, const char* fileName, bool skipEmptyEntries);

/** Parses the first resource of the table whose file name ends with fileName, ignoring case.
    Returns a void var when no file name matches, when the matching resource is empty or not
    UTF-8, or when its text is not JSON; a later match is never tried. */
juce::var loadEmbeddedJson (const EmbeddedResourceTable& table, const char* fileName);

/** loadEmbeddedJson on the user interface's table. */
juce::var loadEmbeddedJson (const char* fileName);

} // namespace zep
