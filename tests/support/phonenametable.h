// The phone names every receive-folder filter is tested with, as a Qt Test data table.
#pragma once

// Adds the columns "name" (QString) and "folder" (QString, the expected folder name) and their rows.
void addPhoneNameRows();
