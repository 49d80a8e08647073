/*
 * Checks that each message box leaves a line of caption, tab and text in the log file, or on the
 * standard error when the file can't be opened.
 */
#include "platform/MessageBox.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MessageBoxLog : public ::testing::Test {
protected:
    // The log setting outlives the fixture, so it is reset here for later tests.
    void TearDown() override { SetMessageBoxLog(""); }

    TempDir dir_;
};

TEST_F(MessageBoxLog, AppendsOneRecordPerBox)
{
    // The earlier line must survive, which shows that records are appended.
    const std::string log = dir_.Write("boxes.log", "earlier\n");
    SetMessageBoxLog(log);
    ShowMessageBox(EngineCaption, "Can't open file for input: nosuch.lev");
    ShowMessageBox("Game Stats:", "two\tparts");
    EXPECT_EQ(ReadWholeFile(log),
              "earlier\nKiv Engine v0.08\tCan't open file for input: nosuch.lev\nGame Stats:\ttwo\tparts\n");
}

TEST_F(MessageBoxLog, UnwritableLogGoesToTheStandardError)
{
    // The folder "missing" is never made, so opening the log fails.
    SetMessageBoxLog((dir_.Path() / "missing" / "boxes.log").string());
    ::testing::internal::CaptureStderr();
    ShowMessageBox(EngineCaption, "lost");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Kiv Engine v0.08: lost\n");
}

} // namespace
