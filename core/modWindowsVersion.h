#pragma once

// The test for a system of the family the program's service mode needs.
namespace modWindowsVersion {

// Always true here: every system this program runs on offers what the test stood for
// (a service manager: systemd).
bool IsNTCompatible();

} // namespace modWindowsVersion
