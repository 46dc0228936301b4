// The daemon's process: what main runs, callable in-process by tests.
#pragma once

class QTranslator;

// Loads the translation of the system locale from the settings' translations folder into translator and installs
// it; the daemon runs untranslated when there is none.
void installDaemonTranslation(QTranslator& translator);

// The process-wide settings of the daemon's process, which runDaemon applies first thing. Programs that run the
// daemon's central object in a process of their own (benches, tests) apply them too, so that they see what the
// daemon's process does.
void prepareDaemonProcess();

// Runs the daemon until a termination signal; 255 when the bus name or the object path can't be taken.
// Uses the running application when one exists.
int runDaemon(int argc, char** argv);
