// The daemon's process: what main runs, callable in-process by tests.
#pragma once

// Runs the daemon until a termination signal; 255 when the bus name or the object path can't be taken.
// Uses the running application when one exists.
int runDaemon(int argc, char** argv);
