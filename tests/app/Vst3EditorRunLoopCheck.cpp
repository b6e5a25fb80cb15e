// Editors of several plug-in instances on one host run loop, driven through the plug-in's own VST3
// interfaces as a Linux host drives them: the module loaded with dlopen, each instance's component
// and controller made by its factory and connected, each editor's view attached to an X window of
// the host's with a plug-in frame of its own. Every frame hands out the same run loop, as the frames
// of Ardour and of the framework's own host do. The run loop records what the plug-in registers
// with it and, like the host's event loop, calls an event handler whenever its descriptor is
// readable and a timer whenever it is due: the plug-in's message loop (timers, repaints, clicks)
// runs from those calls once an editor is attached, so an editor whose plug-in is no longer
// registered with the run loop stands still.

#include "app/Vst3EditorRunLoopCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <vector>

namespace zep::test
{
namespace
{
using namespace Steinberg;

//==============================================================================
/** Reference counting for the host's objects, which the check owns: counted as the interfaces
    ask, never deleted by a release. Answers queries for FUnknown and its own interface. */
template <typename Interface>
class HostObject : public Interface
{
public:
    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid) || FUnknownPrivate::iidEqual (asked, Interface::iid))
        {
            addRef();
            *object = static_cast<Interface*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

private:
    std::atomic<uint32> references{ 1 };
};

class HostApplication final : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"zep run-loop check";
        std::copy (std::begin (text), std::end (text), name);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }
};

class ComponentHandler final : public HostObject<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

//==============================================================================
/** The host's run loop: what the plug-in registers, and the calls the host's event loop makes. */
class RecordingRunLoop final : public HostObject<Linux::IRunLoop>
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        return removeEntriesOf (handlers, handler);
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        timers.push_back ({ handler, milliseconds, now() + (double) milliseconds });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        return removeEntriesOf (timers, handler);
    }

    /** The descriptors an event handler is registered for, and the timers registered. */
    std::set<int> registeredDescriptors() const
    {
        std::set<int> descriptors;

        for (const auto& h : handlers)
            descriptors.insert (h.fd);

        return descriptors;
    }

    std::set<Linux::ITimerHandler*> registeredTimers() const
    {
        std::set<Linux::ITimerHandler*> registered;

        for (const auto& t : timers)
            registered.insert (t.handler);

        return registered;
    }

    /** One round of the host's event loop: waits up to `milliseconds` for a registered descriptor
        to become readable, then calls the handlers of the readable ones and the timers that are
        due. Handlers may register and unregister during the calls: only entries still registered
        are called. Returns how many calls it made. */
    int runOnce (int milliseconds)
    {
        std::vector<pollfd> polled;

        for (const auto& h : handlers)
            polled.push_back ({ h.fd, POLLIN, 0 });

        auto wait = milliseconds;

        for (const auto& t : timers)
            wait = std::min (wait, std::max (0, (int) (t.due - now())));

        ::poll (polled.data(), (nfds_t) polled.size(), wait);
        auto calls = 0;
        const auto registered = handlers;

        for (const auto& p : polled)
        {
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            for (const auto& h : registered)
            {
                if (h.fd == p.fd && isRegistered (h))
                {
                    h.handler->onFDIsSet (h.fd);
                    ++calls;
                }
            }
        }

        const auto timersDue = timers;

        for (const auto& t : timersDue)
        {
            if (t.due > now() || !isRegistered (t.handler))
                continue;

            for (auto& registeredTimer : timers)
                if (registeredTimer.handler == t.handler)
                    registeredTimer.due = now() + (double) registeredTimer.interval;

            t.handler->onTimer();
            ++calls;
        }

        return calls;
    }

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval interval;
        double due;
    };

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** Unregisters every entry of a handler; whether it had any. */
    template <typename Entries, typename HandlerType>
    static tresult removeEntriesOf (Entries& entries, HandlerType* handler)
    {
        const auto before = entries.size();
        entries.erase (
            std::remove_if (entries.begin(), entries.end(), [handler] (auto& e) { return e.handler == handler; }),
            entries.end());
        return entries.size() != before ? kResultTrue : kInvalidArgument;
    }

    bool isRegistered (const Handler& handler) const
    {
        return std::any_of (handlers.begin(),
                            handlers.end(),
                            [&handler] (auto& h) { return h.handler == handler.handler && h.fd == handler.fd; });
    }

    bool isRegistered (Linux::ITimerHandler* handler) const
    {
        return std::any_of (timers.begin(), timers.end(), [handler] (auto& t) { return t.handler == handler; });
    }

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

/** A view's plug-in frame: resizes as asked and hands out the host's one run loop. */
class HostFrame final : public HostObject<IPlugFrame>
{
public:
    explicit HostFrame (RecordingRunLoop& loopToShare) : loop (loopToShare) {}

    tresult PLUGIN_API queryInterface (const TUID asked, void** object) override
    {
        if (FUnknownPrivate::iidEqual (asked, Linux::IRunLoop::iid))
        {
            loop.addRef();
            *object = static_cast<Linux::IRunLoop*> (&loop);
            return kResultOk;
        }

        return HostObject<IPlugFrame>::queryInterface (asked, object);
    }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
    }

private:
    RecordingRunLoop& loop;
};

//==============================================================================
/** The few Xlib calls the host makes for the windows it embeds the editors in, loaded as the
    framework loads Xlib. */
class HostWindows
{
public:
    HostWindows()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (library == nullptr)
            return;

        openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (library, "XCloseDisplay"));
        rootWindow = reinterpret_cast<decltype (rootWindow)> (dlsym (library, "XDefaultRootWindow"));
        createWindow = reinterpret_cast<decltype (createWindow)> (dlsym (library, "XCreateSimpleWindow"));
        mapWindow = reinterpret_cast<decltype (mapWindow)> (dlsym (library, "XMapWindow"));
        destroyWindow = reinterpret_cast<decltype (destroyWindow)> (dlsym (library, "XDestroyWindow"));
        sync = reinterpret_cast<decltype (sync)> (dlsym (library, "XSync"));

        if (openDisplay != nullptr && closeDisplay != nullptr && rootWindow != nullptr && createWindow != nullptr
            && mapWindow != nullptr && destroyWindow != nullptr && sync != nullptr)
            display = openDisplay (nullptr);
    }

    ~HostWindows()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            dlclose (library);
    }

    bool isReady() const { return display != nullptr; }

    unsigned long open (int width, int height)
    {
        const auto window =
            createWindow (display, rootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
        mapWindow (display, window);
        sync (display, 0);
        return window;
    }

    void close (unsigned long window)
    {
        destroyWindow (display, window);
        sync (display, 0);
    }

private:
    void* library = nullptr;
    void* display = nullptr;
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    unsigned long (*rootWindow) (void*) = nullptr;
    unsigned long (
        *createWindow) (void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) =
        nullptr;
    int (*mapWindow) (void*, unsigned long) = nullptr;
    int (*destroyWindow) (void*, unsigned long) = nullptr;
    int (*sync) (void*, int) = nullptr;
};

//==============================================================================
/** The plug-in's module: loaded, entered and its factory taken as a Linux host does. */
class PluginModule
{
public:
    explicit PluginModule (const std::filesystem::path& bundle)
    {
        std::error_code error;

        for (const auto& folder : std::filesystem::directory_iterator (bundle / "Contents", error))
            if (folder.path().filename().string().find ("-linux") != std::string::npos)
                for (const auto& file : std::filesystem::directory_iterator (folder.path(), error))
                    if (file.path().extension() == ".so")
                        library = dlopen (file.path().c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return;

        const auto enter = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (library, "GetPluginFactory"));

        if (enter == nullptr || getFactory == nullptr || !enter (library))
            return;

        entered = true;
        factory = getFactory();

        if (factory == nullptr)
            return;

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;

            if (factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            {
                std::copy (std::begin (info.cid), std::end (info.cid), std::begin (componentClass));
                hasComponent = true;
            }
        }
    }

    ~PluginModule()
    {
        if (factory != nullptr)
            factory->release();

        if (entered)
            if (const auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                exit();

        if (library != nullptr)
            dlclose (library);
    }

    bool isReady() const { return hasComponent; }

    template <typename Interface>
    Interface* create (const TUID classId) const
    {
        void* object = nullptr;
        return factory->createInstance (classId, Interface::iid, &object) == kResultOk
                   ? static_cast<Interface*> (object)
                   : nullptr;
    }

    TUID componentClass{};

private:
    void* library = nullptr;
    bool entered = false, hasComponent = false;
    IPluginFactory* factory = nullptr;
};

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* found = nullptr;
    return object != nullptr && object->queryInterface (Interface::iid, &found) == kResultOk
               ? static_cast<Interface*> (found)
               : nullptr;
}

/** One instance of the plug-in: its component and controller, connected, and its editor when open. */
class PluginInstance
{
public:
    PluginInstance (const PluginModule& module, HostApplication& host, ComponentHandler& handler)
    {
        component = module.create<Vst::IComponent> (module.componentClass);

        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;

        TUID controllerClass{};

        if (component->getControllerClassId (controllerClass) != kResultOk)
            return;

        controller = module.create<Vst::IEditController> (controllerClass);

        if (controller == nullptr || controller->initialize (&host) != kResultOk)
            return;

        controller->setComponentHandler (&handler);
        componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);

        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;

        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        ready = true;
    }

    ~PluginInstance()
    {
        if (ready)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool isReady() const { return ready; }
    bool isEditorOpen() const { return view != nullptr; }

    /** Opens the editor in a window of the host's; empty when it opened, else what went wrong. */
    std::string openEditor (RecordingRunLoop& loop, HostWindows& windows)
    {
        view = controller->createView (Vst::ViewType::kEditor);

        if (view == nullptr)
            return "the plug-in made no editor view";

        if (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return "the editor view cannot be embedded in an X window";

        ViewRect size;

        if (view->getSize (&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
            return "the editor view has no size";

        frame = std::make_unique<HostFrame> (loop);
        window = windows.open (size.getWidth(), size.getHeight());
        view->setFrame (frame.get());

        if (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return "the editor view was not attached";

        return {};
    }

    /** Closes the editor as a host does: removed from its window, released, the window destroyed. */
    void closeEditor (HostWindows& windows)
    {
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
        frame.reset();
        windows.close (window);
    }

private:
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    bool ready = false;

    IPlugView* view = nullptr;
    std::unique_ptr<HostFrame> frame;
    unsigned long window = 0;
};

//==============================================================================
struct Step
{
    enum class Action
    {
        openEditor,
        closeEditor,
        removeInstance ///< as a host deletes a plug-in from its track: editor closed, instance gone
    };

    Action action;
    int instance;
};

struct Scenario
{
    const char* name;
    int instances;
    std::vector<Step> steps;
};

constexpr Step openEditor (int instance) { return { Step::Action::openEditor, instance }; }
constexpr Step closeEditor (int instance) { return { Step::Action::closeEditor, instance }; }
constexpr Step removeInstance (int instance) { return { Step::Action::removeInstance, instance }; }

std::string describe (const Step& step)
{
    const auto number = std::to_string (step.instance + 1);

    switch (step.action)
    {
        case Step::Action::openEditor:
            return "opening the editor of instance " + number;
        case Step::Action::closeEditor:
            return "closing the editor of instance " + number;
        case Step::Action::removeInstance:
            break;
    }

    return "taking instance " + number + " away with its editor open";
}

bool isEditorOpen (const std::unique_ptr<PluginInstance>& instance)
{
    return instance != nullptr && instance->isEditorOpen();
}

/** Runs the host's event loop until the plug-in has been called `calls` times. With an editor
    open its timers post to the plug-in's message queue all the time, so this returns at once on a
    plug-in attached to the loop; the deadline only ends a wait on one that is not. */
bool runUntilCalled (RecordingRunLoop& loop, int calls)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    auto made = 0;

    while (made < calls && std::chrono::steady_clock::now() < deadline)
        made += loop.runOnce (20);

    return made >= calls;
}

/** Whether every element of `part` is in `whole`. */
template <typename Element>
bool holds (const std::set<Element>& whole, const std::set<Element>& part)
{
    return std::includes (whole.begin(), whole.end(), part.begin(), part.end());
}

/** Runs one scenario; empty when every step held, else what failed first. */
std::string run (const Scenario& scenario, const PluginModule& module, HostWindows& windows)
{
    HostApplication host;
    ComponentHandler handler;
    RecordingRunLoop loop;
    std::vector<std::unique_ptr<PluginInstance>> instances;

    for (int i = 0; i < scenario.instances; ++i)
    {
        instances.push_back (std::make_unique<PluginInstance> (module, host, handler));

        if (!instances.back()->isReady())
            return "instance " + std::to_string (i + 1) + " could not be made and connected";
    }

    // What the plug-in registered as its first editor was attached, while none was open before.
    std::set<int> attachedDescriptors;
    std::set<Linux::ITimerHandler*> attachedTimers;
    std::string failure;

    for (const auto& step : scenario.steps)
    {
        auto& instance = instances[(size_t) step.instance];
        const auto wasAnyOpen = std::any_of (instances.begin(), instances.end(), isEditorOpen);

        if (step.action == Step::Action::openEditor)
        {
            failure = instance->openEditor (loop, windows);
        }
        else
        {
            instance->closeEditor (windows);

            if (step.action == Step::Action::removeInstance)
                instance.reset();
        }

        const auto openCount = std::count_if (instances.begin(), instances.end(), isEditorOpen);
        const auto descriptors = loop.registeredDescriptors();
        const auto timers = loop.registeredTimers();

        if (step.action == Step::Action::openEditor && !wasAnyOpen)
        {
            attachedDescriptors = descriptors;
            attachedTimers = timers;
        }

        if (failure.empty() && openCount > 0)
        {
            if (descriptors.empty())
                failure = "no event handler of the plug-in is registered with the host's run loop";
            else if (!holds (descriptors, attachedDescriptors))
                failure = "the plug-in's event handler is no longer registered for every descriptor it registered "
                          "when its first editor opened";
            else if (!holds (timers, attachedTimers))
                failure = "a timer the plug-in registered when its first editor opened is no longer registered";
            else if (!runUntilCalled (loop, 5))
                failure = "the host's run loop does not call the plug-in any more";

            if (!failure.empty())
                failure += " (" + std::to_string (openCount) + " of its editors open)";
        }
        else if (failure.empty() && (!descriptors.empty() || !timers.empty()))
        {
            failure = "with no editor open, the plug-in left " + std::to_string (descriptors.size())
                      + " event handlers and " + std::to_string (timers.size()) + " timers registered";
        }

        if (!failure.empty())
        {
            failure = "after " + describe (step) + ": " + failure;
            break;
        }
    }

    for (auto& instance : instances)
        if (isEditorOpen (instance))
            instance->closeEditor (windows);

    instances.clear();
    return failure;
}
} // namespace

int checkEditorsOnOneRunLoop (const char* pluginBundlePath)
{
    const std::vector<Scenario> scenarios = {
        { "two instances, the first editor closed first",
          2,
          { openEditor (0), openEditor (1), closeEditor (0), closeEditor (1) } },
        { "two instances, the second editor closed first",
          2,
          { openEditor (0), openEditor (1), closeEditor (1), closeEditor (0) } },
        { "one editor closed and opened three times",
          1,
          { openEditor (0), closeEditor (0), openEditor (0), closeEditor (0), openEditor (0), closeEditor (0) } },
        { "one editor closed and opened three times beside another open one",
          2,
          { openEditor (1),
            openEditor (0),
            closeEditor (0),
            openEditor (0),
            closeEditor (0),
            openEditor (0),
            closeEditor (0),
            closeEditor (1) } },
        { "two instances, the first taken away with its editor open",
          2,
          { openEditor (0), openEditor (1), removeInstance (0), closeEditor (1) } },
        { "three instances, the middle one taken away with its editor open",
          3,
          { openEditor (0), openEditor (1), openEditor (2), removeInstance (1), closeEditor (0), closeEditor (2) } },
        { "three instances, the first-opened editor closed",
          3,
          { openEditor (0), openEditor (1), openEditor (2), closeEditor (0), closeEditor (2), closeEditor (1) } },
    };

    HostWindows windows;

    if (!windows.isReady())
    {
        std::fprintf (stderr, "zep_vst3_host_check: no X display for the editors\n");
        return 1;
    }

    const PluginModule module (pluginBundlePath);

    if (!module.isReady())
    {
        std::fprintf (stderr, "zep_vst3_host_check: cannot load the plug-in's module from %s\n", pluginBundlePath);
        return 1;
    }

    auto failed = 0;

    for (const auto& scenario : scenarios)
    {
        const auto failure = run (scenario, module, windows);
        std::fprintf (failure.empty() ? stdout : stderr,
                      "zep_vst3_host_check: %s: %s\n",
                      scenario.name,
                      failure.empty() ? "held" : failure.c_str());
        failed += failure.empty() ? 0 : 1;
    }

    return failed == 0 ? 0 : 1;
}
} // namespace zep::test
