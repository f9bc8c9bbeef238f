// Test entry: a QApplication exists for the whole run (window tests need one; offscreen by
// default), and the debug output is silent unless PLENK_DEBUG is set.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/win/Utf.h"

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The tests run on the simulated mouse and keep their pictures in one folder.
    if (!std::getenv("PLENK_DEVICE"))
        setenv("PLENK_DEVICE", "sim", 1);
    if (!std::getenv("PLENK_TEST_ARTIFACTS"))
        setenv("PLENK_TEST_ARTIFACTS", PLENK_BINARY_DIR "/test-artifacts", 1);
    QApplication app(argc, argv);
    plenk::InitTextLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
