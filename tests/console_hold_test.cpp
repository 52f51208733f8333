// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// When a failure's message is kept on screen: only in a console window that the tool
// has to itself, that someone can see.
#include "console_hold.h"

#include <gtest/gtest.h>

namespace {

// Started from Explorer: a console window of the tool's own, on the user's desktop.
constexpr ConsoleFacts OWN_WINDOW{1, true, true, true, false, true};

struct HoldCase {
    const char* name;
    ConsoleFacts facts;
    bool holds;
};

ConsoleFacts with(ConsoleFacts facts, void (*change)(ConsoleFacts&)) {
    change(facts);
    return facts;
}

const HoldCase HOLD_CASES[] = {
    {"StartedFromExplorer", OWN_WINDOW, true},
    {"SharedWithCmd", with(OWN_WINDOW, [](ConsoleFacts& f) { f.attached_processes = 2; }), false},
    {"NoConsole", with(OWN_WINDOW, [](ConsoleFacts& f) { f.attached_processes = 0; }), false},
    {"OutputRedirected", with(OWN_WINDOW, [](ConsoleFacts& f) { f.output_is_console = false; }), false},
    {"InputRedirected", with(OWN_WINDOW, [](ConsoleFacts& f) { f.input_is_console = false; }), false},
    {"ConsoleWithoutWindow", with(OWN_WINDOW, [](ConsoleFacts& f) { f.has_window = false; }), false},
    {"StartedHidden", with(OWN_WINDOW, [](ConsoleFacts& f) { f.started_hidden = true; }), false},
    {"ServiceOrTaskWithoutUser", with(OWN_WINDOW, [](ConsoleFacts& f) { f.visible_station = false; }), false},
    {"NothingKnown", ConsoleFacts{}, false},
};

class HoldTest : public testing::TestWithParam<HoldCase> {};

TEST_P(HoldTest, HoldsOnlyAConsoleOfItsOwn) { EXPECT_EQ(holds_own_console(GetParam().facts), GetParam().holds); }

INSTANTIATE_TEST_SUITE_P(Consoles, HoldTest, testing::ValuesIn(HOLD_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
