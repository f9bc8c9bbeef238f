/*
 * Defines zero-initialised global atomics, so threads can access each value without a lock.
 */
#include "device/InputReportReader.h"

std::array<std::atomic<int>, 20> g_ButtonStates{};
std::atomic<int> g_MouseOnline{0};
