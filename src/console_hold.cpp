// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The entrytable authors
// Keeping a failure's message on screen in a console window of the tool's own.
#include "console_hold.h"

#ifdef _WIN32
#ifndef NOMINMAX  // mingw-w64 sets it already
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <string_view>
#endif

bool holds_own_console(const ConsoleFacts& facts) {
    return facts.attached_processes == 1 && facts.input_is_console && facts.output_is_console && facts.has_window &&
           !facts.started_hidden && facts.visible_station;
}

#ifndef _WIN32

void keep_failure_on_screen(Failure) {}

#else

namespace {

// A window the user may not watch closes by itself after this long.
constexpr DWORD KEY_WAIT_MS = 60 * 1000;

ConsoleFacts read_console_facts(HANDLE input, HANDLE output) {
    ConsoleFacts facts;
    // A list of two has room for the tool and one more: whether there are more does
    // not matter.
    DWORD processes[2];
    facts.attached_processes = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    // GetFileType says "character device" for NUL as for a console; this call only
    // succeeds on a console.
    facts.input_is_console = GetConsoleMode(input, &mode) != 0;
    facts.output_is_console = GetConsoleMode(output, &mode) != 0;
    facts.has_window = GetConsoleWindow() != nullptr;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    facts.started_hidden = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow == SW_HIDE;
    USEROBJECTFLAGS station{};
    const HWINSTA window_station = GetProcessWindowStation();
    facts.visible_station = window_station != nullptr &&
                            GetUserObjectInformationW(window_station, UOI_FLAGS, &station, sizeof station, nullptr) &&
                            (station.dwFlags & WSF_VISIBLE) != 0;
    return facts;
}

// What went wrong, in plain words, in Japanese and then in English.
std::wstring_view explanation(Failure failure) {
    switch (failure) {
        case Failure::open_input:
            return L"このフォルダーに input.txt がないか、開けませんでした。\r\n"
                   L"input.txt was not found in this folder, or could not be opened.\r\n";
        case Failure::open_output:
            return L"output.txt を作れませんでした。読み取り専用か、Excel などで開いたままではありませんか。\r\n"
                   L"output.txt could not be written: it may be read-only or open in Excel.\r\n";
        case Failure::foreign_encoding:
            return L"input.txt が Shift_JIS で保存されていません。メモ帳の「名前を付けて保存」で、\r\n"
                   L"エンコードを「ANSI」にして保存し直してください。\r\n"
                   L"input.txt is not saved as Shift_JIS: save it again in Notepad with the encoding ANSI.\r\n";
        case Failure::not_text:
            return L"input.txt はテキストファイルではありません（Excel のブック、PDF、画像など）。\r\n"
                   L"Excel なら「名前を付けて保存」でファイルの種類を「テキスト (タブ区切り)」に、\r\n"
                   L"メモ帳なら「名前を付けて保存」でエンコードを「ANSI」にして保存し直してください。\r\n"
                   L"input.txt is not a text file (an Excel workbook, a PDF or a picture, say): save the listing\r\n"
                   L"as text, from Excel as \"Text (Tab delimited)\", or from Notepad with the encoding ANSI.\r\n";
        case Failure::read_input:
            return L"input.txt を最後まで読めませんでした。output.txt は途中までしかありません。\r\n"
                   L"input.txt could not be read to its end; output.txt is incomplete.\r\n";
        case Failure::write_output:
            return L"output.txt を最後まで書けませんでした（ディスクがいっぱいなど）。output.txt は途中までです。\r\n"
                   L"output.txt could not be written in full (a full disk, say); it is incomplete.\r\n";
        case Failure::none:
            break;
    }
    return L"";
}

void write_console(HANDLE output, std::wstring_view text) {
    DWORD written = 0;
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The folder the tool looked in, which Explorer showed the user.
std::wstring current_folder() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

// Runs on a thread of its own when the window is closed or Ctrl+C is pressed: the
// run has failed, and its status stays so.
BOOL WINAPI end_with_failure(DWORD) { ExitProcess(1); }

// Waits for a key to be pressed, for at most KEY_WAIT_MS.
void wait_for_key(HANDLE input) {
    // Keys pressed before the message was there are not an answer to it.
    FlushConsoleInputBuffer(input);
    const ULONGLONG deadline = GetTickCount64() + KEY_WAIT_MS;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || WaitForSingleObject(input, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) return;
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count)) return;
        // Mouse moves, focus and size changes come here too.
        if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

}  // namespace

void keep_failure_on_screen(Failure failure) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (failure == Failure::none || !holds_own_console(read_console_facts(input, output))) return;
    SetConsoleCtrlHandler(end_with_failure, TRUE);
    write_console(output, L"\r\n");
    write_console(output, explanation(failure));
    write_console(output, L"フォルダー (folder): " + current_folder() + L"\r\n\r\n");
    write_console(output, L"何かキーを押すと閉じます。Press any key to close this window.\r\n");
    wait_for_key(input);
}

#endif
