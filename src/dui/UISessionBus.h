#pragma once
// The desktop's session bus, joined on a thread of its own. The bus library keeps the one
// connection of the process, and every later user (the tray icon, the toolkit's own tray code)
// waits for an attempt under way: the UI thread asks for the bus only once it is known to have
// answered, so a bus that takes the connection and says nothing (a stopped bus daemon) never
// holds the window.
#include <chrono>
#include <functional>

// Before the application and its threads exist: a start without a session bus address (and
// without the user's runtime bus socket) says so to the bus library, which would otherwise start
// a bus of its own (forking a helper from a process with threads).
void KeepSessionBusFromStarting();

// Joins the session bus on a thread of its own: the bus is first asked, with a time limit,
// whether it answers at all; only then does the thread connect. The application must exist.
void JoinSessionBusAhead();

// Whether the UI thread may use the session bus now: the join has ended (or was never asked
// for). Waits up to wait while the join is under way; false while it still is, and for good
// when the bus did not answer in time.
bool SessionBusJoined(std::chrono::milliseconds wait);

// Runs fn on the UI thread once the join has ended (at once when it has); never when the bus
// did not answer.
void WhenSessionBusJoined(std::function<void()> fn);
