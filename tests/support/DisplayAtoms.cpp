#include "support/DisplayAtoms.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>
#include <thread>

namespace zep::test
{
void internWindowManagerAtoms()
{
    // Xlib is loaded the way the framework loads it, so the tests link nothing more.
    auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr)
        return;

    // The connection stays open for the whole run: a virtual display started for the tests resets,
    // forgetting its atoms, when its last client disconnects. It is held in a static so that the
    // leak checker sees it as still in use. A display that is resetting as this process starts (the
    // last test before it has just ended) refuses connections for a moment; the framework would
    // connect once it has reset and find none of the atoms, so the connection is tried again.
    static void* keptOpenDisplay = nullptr;
    const auto* name = std::getenv ("DISPLAY");

    for (int attempt = 0; attempt < 100 && keptOpenDisplay == nullptr; ++attempt)
    {
        keptOpenDisplay = openDisplay (nullptr);

        if (keptOpenDisplay == nullptr && (name == nullptr || *name == 0))
            break;

        if (keptOpenDisplay == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    if (auto* display = keptOpenDisplay)
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE" })
            internAtom (display, name, 0);
}
} // namespace zep::test
