/* ctrl_c_run.exe OUTPUT SIGN PROGRAM [ARGUMENT...]
 *
 * Runs PROGRAM with its standard output and error going to the file OUTPUT,
 * in a new console that it shares with this program, and, once
 * OUTPUT holds SIGN, sends CTRL_C_EVENT to every process of that console,
 * as a user's Ctrl+C does. This program survives its own Ctrl+C through a
 * handler of its own (handlers are not inherited; the ignore flag of
 * SetConsoleCtrlHandler(NULL, TRUE) would be). Exits with PROGRAM's exit
 * code; 3 when SIGN did not show within 30 s, 2 on a bad call. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static BOOL WINAPI survive(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

static int output_holds(const char* path, const char* sign) {
  FILE* f = fopen(path, "rb");
  char buffer[65536];
  size_t n;
  if (f == NULL) return 0;
  n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = 0;
  return strstr(buffer, sign) != NULL;
}

int main(int argc, char** argv) {
  char command[8192] = "";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  STARTUPINFOA start;
  PROCESS_INFORMATION child;
  HANDLE out;
  DWORD code = 2;
  int i, looks;
  if (argc < 4) {
    fprintf(stderr, "usage: ctrl_c_run OUTPUT SIGN PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  for (i = 3; i < argc; ++i) {
    if (strlen(command) + strlen(argv[i]) + 4 >= sizeof command) return 2;
    strcat(command, "\"");
    strcat(command, argv[i]);
    strcat(command, i + 1 < argc ? "\" " : "\"");
  }
  /* A console of its own: Wine starts a program from a shell with one that
   * takes no control events (GenerateConsoleCtrlEvent fails there). */
  FreeConsole();
  if (!AllocConsole()) {
    fprintf(stderr, "ctrl_c_run: no console (%lu)\n", (unsigned long)GetLastError());
    return 2;
  }
  SetConsoleCtrlHandler(survive, TRUE);
  out = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, NULL);
  if (out == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "ctrl_c_run: can't make %s\n", argv[1]);
    return 2;
  }
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = out;
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) {
    fprintf(stderr, "ctrl_c_run: can't start %s (%lu)\n", argv[3], (unsigned long)GetLastError());
    return 2;
  }
  for (looks = 0; !output_holds(argv[1], argv[2]); ++looks) {
    if (looks == 3000 || WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0) {
      fprintf(stderr, "ctrl_c_run: '%s' did not show\n", argv[2]);
      TerminateProcess(child.hProcess, 3);
      WaitForSingleObject(child.hProcess, INFINITE);
      return 3;
    }
  }
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
    fprintf(stderr, "ctrl_c_run: GenerateConsoleCtrlEvent failed (%lu)\n", (unsigned long)GetLastError());
  if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) {
    fprintf(stderr, "ctrl_c_run: the program did not end after Ctrl+C\n");
    TerminateProcess(child.hProcess, 3);
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  GetExitCodeProcess(child.hProcess, &code);
  return (int)code;
}
