#pragma once

#include "operations/outcome.h"

#include <QString>

#include <atomic>

namespace zendrik {

class Session;

// Reads a HEX file into the session's image and shows it in the file labels;
// on any failure shows "Error to open file." and changes nothing (FileError,
// the detail "FILE:LINE: reason").
Outcome Load_Hex_File(Session& session, const QString& path);
// The same from standard input (the command line's "-"), named "-". Once
// `*stop` is set the wait for the writer ends: Failed, "interrupted", with
// no message box, since nothing is wrong with the file.
Outcome loadHexStandardInput(Session& session, const std::atomic<bool>* stop = nullptr);

// Refuses, with "File is larger than the device.", when the file loaded last
// holds flash data past the selected device's flash (the detail names the
// file, its highest address and the device's size).
Outcome fileFitsTheDevice(Session& session);

// Refuses, before anything is sent, when the image has no data for a byte of
// the selected device's flash: a file with holes (judged alone, not filled
// from what an earlier file left), or nothing loaded or read at all. Shows a
// message box naming the first stretch without data; the detail reads
// "FILE: no data for 0x18C0–0x18FF (block 99); 12 more blocks lack data".
Outcome imageHasDataForTheDevice(Session& session);

// LOAD FILE / File, "Load File" once a file is chosen: Load_Hex_File under
// the one-exchange guard.
Outcome loadFile(Session& session, const QString& path);

}  // namespace zendrik
