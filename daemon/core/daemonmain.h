// The daemon's process: what main runs, callable in-process by tests.
#pragma once

class QTranslator;

// Loads the translation of the system locale from the settings' translations folder into translator and installs
// it; the daemon runs untranslated when there is none.
void installDaemonTranslation(QTranslator& translator);

// Makes freed large blocks go back to the system at once. By default the C library raises its threshold for them
// each time one is freed, after which the arenas of the server's many threads keep what bodies, texts and pages
// once took. Called first thing in the daemon's process.
void returnFreedBlocksToTheSystem();

// Runs the daemon until a termination signal; 255 when the bus name or the object path can't be taken.
// Uses the running application when one exists.
int runDaemon(int argc, char** argv);
