#pragma once

#include <QString>

// Where the programs keep their files.
//
// The program folder is the folder of the running executable: config.ini, reftable/ and Help/ sit
// beside it. The data root is $NIMBREL_ROOT when set, else ~/Nimbrel/; downloads go to its Data/
// folder and the calibration dump to its reftable/ folder.

// Folder of the running executable, without a trailing slash.
QString programDir();

// The data root, without a trailing slash.
QString dataRoot();

// <data root>/Data: the one folder for downloads, report defaults and the chart picture.
QString dataFolder();

// <data root>/reftable: where the calibrated table is dumped.
QString dataReftableFolder();

// Creates one folder if it does not exist (not its parents) and tells whether it exists afterwards.
bool EnsureFolder(const QString& path);

// Makes the data root, with its parents; true when it exists afterwards.
bool ensureDataRoot();

// Makes the data root and its Data/ folder; true when Data/ exists afterwards.
bool ensureDataFolder();
