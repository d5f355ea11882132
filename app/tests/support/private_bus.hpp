#pragma once

// Tests that talk to services on the session bus never reach the user's own
// bus: the test runs itself again inside a private one (dbus-run-session).

/// In the first run: starts the test again inside a private session bus,
/// gives true and sets `exitCode` (0 when dbus-run-session is missing, the
/// test then skipped; 1 when it could not be started). Inside the private
/// bus: gives false, and the test goes on.
bool rerunOnPrivateBus(int argc, char* argv[], int* exitCode);
