#pragma once
// The end of the desktop session: the session manager asks the program to save and quit.
#include <functional>

// onEnd runs on the UI thread when the session ends (at most once per session end).
void SetSessionEndHandler(std::function<void()> onEnd);
