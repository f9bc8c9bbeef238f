#pragma once
// Tests of what the X server holds for the program's windows (their icon, owner, modality) and
// of clicks as the X server delivers them. The test program runs offscreen; such a test runs
// again in a child process of it on an X server of its own (Xvfb), with Qt's xcb platform, and
// reads the server's properties through xcb. The parent passes when the child passed.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/EventLoopSupport.h"
#include "common/ProgramCopy.h"

namespace plenktest {

// Set in the child process that runs a test on the X server.
inline constexpr const char* kOnXServerVariable = "PLENK_TEST_ON_XSERVER";

// Starts a helper program of a test session (the X server, a window manager) with its output
// going nowhere; closeFd (when not -1) is closed in it. The process id, or 0.
inline pid_t SpawnQuietly(std::vector<std::string> args, int closeFd = -1)
{
    std::vector<char*> argv = NullEndedPointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Ends a helper program of the session when the test is done with it.
struct ProcessEnd {
    pid_t pid;
    ~ProcessEnd()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

inline bool OnXServer() { return std::getenv(kOnXServerVariable) != nullptr; }

// In the test program's own process: runs the current test again in a child on a fresh Xvfb (and
// no session bus) and reports the child's result as this test's. Answers true there (the caller returns at once);
// false in the child, which goes on with the test. When Xvfb cannot be started at all, the test
// is skipped (the caller returns too). withWindowManager: the display has a window manager
// (matchbox-window-manager, as a small desktop session has it) that places the windows and
// passes the focus; the test is skipped when it is not installed.
inline bool RanOnXServer(bool withWindowManager = false)
{
    if (OnXServer()) {
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the child runs on the X server";
        return false;
    }
    namespace fs = std::filesystem;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();

    // Xvfb picks a free display and writes its number to the pipe once it takes clients.
    int displayPipe[2];
    if (::pipe(displayPipe) != 0) {
        ADD_FAILURE() << "no pipe";
        return true;
    }
    const std::string fdText = std::to_string(displayPipe[1]);
    const pid_t xvfb = SpawnQuietly({"Xvfb", "-displayfd", fdText, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                                    displayPipe[0]);
    ::close(displayPipe[1]);
    std::string display;
    if (xvfb > 0) {
        pollfd p{displayPipe[0], POLLIN, 0};
        char buf[32];
        // a loaded machine may take a while to start the server
        while (display.find('\n') == std::string::npos && ::poll(&p, 1, 60000) > 0) {
            const ssize_t n = ::read(displayPipe[0], buf, sizeof buf);
            if (n <= 0)
                break;
            display.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(displayPipe[0]);
    const ProcessEnd serverEnd{xvfb};
    if (display.find('\n') == std::string::npos) {
        [] { GTEST_SKIP() << "Xvfb cannot be started here"; }();
        return true;
    }
    display = ":" + display.substr(0, display.find('\n'));

    pid_t wm = 0;
    if (withWindowManager) {
        const char* wmPath = "/usr/bin/matchbox-window-manager";
        if (::access(wmPath, X_OK) != 0) {
            [] { GTEST_SKIP() << "matchbox-window-manager is not installed (scripts/install-deps.sh installs it)"; }();
            return true;
        }
        wm = SpawnQuietly({wmPath, "-use_titlebar", "no", "-display", display});
        if (wm == 0) {
            ADD_FAILURE() << "the window manager could not be started";
            return true;
        }
        // It manages the screen once it names itself on the root window.
        bool ready = false;
        if (xcb_connection_t* c = xcb_connect(display.c_str(), nullptr); !xcb_connection_has_error(c)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            const char* name = "_NET_SUPPORTING_WM_CHECK";
            std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
                &std::free);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (atom && !ready && std::chrono::steady_clock::now() < until) {
                std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
                    xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
                    &std::free);
                ready = r && xcb_get_property_value_length(r.get()) >= 4;
                if (!ready)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            xcb_disconnect(c);
        } else {
            xcb_disconnect(c);
        }
        if (!ready) {
            ::kill(wm, SIGTERM);
            ::waitpid(wm, nullptr, 0);
            ADD_FAILURE() << "the window manager did not take the screen";
            return true;
        }
    }
    // The window manager ends before its server.
    const ProcessEnd managerEnd{wm};

    // The child: this program with this test alone, on that display.
    // The X client libraries keep what they allocate until the process ends; a sanitizer's leak
    // check would report it as the program's. The same windows run offscreen under that check.
    const char* asanNow = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string("ASAN_OPTIONS=") + (asanNow ? std::string(asanNow) + ":" : "") + "detect_leaks=0";
    // The desktop's session bus (a notification host) and display stay out. The bus is named
    // as one that is not there rather than left unset: without an address the bus library, with
    // an X display at hand, forks a helper to start a bus, and the forked copy of a sanitized
    // program can block for good on the allocator's lock that another thread held at the fork.
    std::vector<std::string> env = MergedEnvironment(
        {asan, "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", std::string(kOnXServerVariable) + "=1",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/plenk-test-no-session-bus"},
        {"WAYLAND_DISPLAY"});
    std::vector<char*> envp = NullEndedPointers(env);
    const fs::path log = fs::temp_directory_path() / ("plenk-xtest-" + std::to_string(::getpid()) + ".log");
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args{self, filter, "--gtest_brief=0"};
    std::vector<char*> argv = NullEndedPointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int started = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        ADD_FAILURE() << "the test program could not be started again";
        return true;
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the test on the X server did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string output = ReadText(log);
    fs::remove(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "on the X server " << display << ":\n" << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return true;
}

// What the X server holds, read through a connection of the test's own, and input as the
// server delivers it (the XTEST extension).
class XServer {
public:
    XServer() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_c))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XServer() { xcb_disconnect(m_c); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Connected() const { return m_root != 0; }

    static xcb_window_t IdOf(QWidget* w) { return w ? static_cast<xcb_window_t>(w->winId()) : 0; }

    xcb_atom_t Atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return r ? r->atom : XCB_ATOM_NONE;
    }
    std::string AtomName(xcb_atom_t atom)
    {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> r(
            xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr), &std::free);
        return r ? std::string(xcb_get_atom_name_name(r.get()), static_cast<size_t>(xcb_get_atom_name_name_length(r.get())))
                 : std::string();
    }

    // The 32-bit items of a window's property, whatever its type; empty when it has none.
    std::vector<uint32_t> Property32(xcb_window_t w, const char* name)
    {
        std::vector<uint32_t> out;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
                                   nullptr),
            &std::free);
        if (!r || r->format != 32)
            return out;
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        out.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
        return out;
    }
    std::vector<std::string> AtomList(xcb_window_t w, const char* name)
    {
        std::vector<std::string> names;
        for (uint32_t a : Property32(w, name))
            names.push_back(AtomName(a));
        return names;
    }
    std::string Title(xcb_window_t w)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, Atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                   nullptr),
            &std::free);
        if (!r || r->format != 8)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                           static_cast<size_t>(xcb_get_property_value_length(r.get())));
    }

    // What the server shows in a window of depth 24 (as the program's are on Xvfb); null when it
    // cannot be read.
    QImage Image(xcb_window_t w)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr), &std::free);
        if (!g || g->depth != 24)
            return {};
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
            xcb_get_image_reply(m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u),
                                nullptr),
            &std::free);
        const int stride = g->width * 4;
        if (!r || xcb_get_image_data_length(r.get()) < stride * g->height)
            return {};
        return QImage(xcb_get_image_data(r.get()), g->width, g->height, stride, QImage::Format_RGB32).copy();
    }

    // The windows a desktop manages: shown children of the root that do not bypass the window
    // manager (menus and tool tips do), bottom first.
    std::vector<xcb_window_t> ManagedWindows()
    {
        std::vector<xcb_window_t> out;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr), &std::free);
        if (!tree)
            return out;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
                xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, kids[i]), nullptr), &std::free);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect)
                out.push_back(kids[i]);
        }
        return out;
    }

    // A left click at a point of the screen, as a user's pointer gives it.
    void Click(int x, int y)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // A key pressed and released, as a user's keyboard gives it to the window with the focus
    // (the server's key code: 9 is Escape).
    void Key(xcb_keycode_t code)
    {
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

} // namespace plenktest
