// The program started as main() starts it, on the simulated mouse: what a start and a stop
// leave behind when the user changes nothing.
#include "shell/ProgramStartWindow.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using plenktest::ProgramStartWindow;

class ProgramStartTest : public ProgramStartWindow {};

TEST_F(ProgramStartTest, StartAndStopWithoutAChangeKeepTheConfigurationAndTheMouse)
{
    const auto config = ModelConfig() / "MouseConfig.json";
    const std::string before = plenktest::ReadText(config);
    ASSERT_FALSE(before.empty());
    Start();
    ASSERT_TRUE(plenktest::PumpUntil([&] { return g_MouseOnline != 0; }, 10s)) << "the mouse is found";
    ASSERT_NE(Find(L"btn_MouseKey_Click0"), nullptr);
    EXPECT_TRUE(Find(L"btn_MouseKey_Click0")->IsVisible()) << "the mouse pages show";
    const plenk::sim::MouseState mouse = Mouse();
    Stop();
    const std::string after = plenktest::ReadText(config);
    EXPECT_EQ(nlohmann::json::parse(before)["mouseconfig"]["mousekey"], nlohmann::json::parse(after)["mouseconfig"]["mousekey"])
        << "no button lost its function";
    EXPECT_EQ(mouse.profiles[0].buttons, Mouse().profiles[0].buttons);
}

} // namespace
