// The thumbprint reconciliation: keeps the Relvo client's instance
// thumbprint in step between the configuration file (Config.RelvoThumbPrint)
// and the fingerprints file "RelvoProfileFingerPrints.json" beside it.
//
// Run once per process at start-up, before the request is served. A
// thumbprint in the configuration always wins; the fingerprints file only
// fills a configuration whose thumbprint is blank (empty once Unicode white
// space is trimmed). Thumbprints are compared byte for byte, untrimmed.
//
// Nothing here fails: every failed read or write is logged (empty
// transaction ID, and an empty error code at error level) and the run goes
// on. The files are reached through conf::GetService(); the existence test
// goes through fileExistsFunc and the reading of the fingerprints file
// through fetchRelvoThumbprintFunc.
#ifndef VARNEL_SRC_DATAREADER_THUMBPRINT_H_
#define VARNEL_SRC_DATAREADER_THUMBPRINT_H_

#include <functional>
#include <string>

#include "common/runtime/logger/log.h"
#include "src/conf/config.h"

namespace varnel::dataReader {

// Reconciles the two files and returns the thumbprint they settle on:
//
//   fingerprints file  configured   in the file           written                  returned
//   absent             blank        -                     nothing                  configured
//   absent             not blank    -                     fingerprints file        configured
//   present            not blank    equal                 nothing                  configured
//   present            not blank    other/blank/none      fingerprints file        configured
//   present            blank        not blank             configuration file       the file's
//   present            blank        blank/none            nothing                  configured
//
// Logs "RelvoProfileFingerPrints.json file exists" or "... file does not
// exists" at info level. `config` is the record read at start-up; the cached
// configuration of the process is never changed.
std::string ValidateThumbprintValue(const conf::Config& config, logger::Log& log);

// For a fingerprints file that is absent: unless the configured thumbprint is
// blank, creates the file at `path` (mode 0666 before the umask, emptied) and
// writes it with the one entry {"RelvoThumbPrint", configured thumbprint}.
// Logs "Error in generating RelvoProfileFingerPrints.json file, ERROR: , %+v"
// when the creation fails and "Error in updating RelvoProfileFingerPrints.json
// file, ERROR: , %+v" when the write fails.
void createRelvoProfileFingerPrintsJSONFile(const std::string& path, const conf::Config& config, logger::Log& log);

// For a fingerprints file that is present, with `thumbPrint` the configured
// one: rewrites the file with it when it is not blank and differs from the
// file's (which is returned then); writes a copy of `config` holding the
// file's thumbprint to the configuration file when `thumbPrint` is blank and
// the file's is not, and returns the file's thumbprint even if that write
// failed ("Error in updating Config file, ERROR: , %+v"); otherwise returns
// `thumbPrint`.
std::string handlingExistingRelvoProfileFingerPrintsJSONFile(const std::string& thumbPrint, const conf::Config& config,
                                                             logger::Log& log);

// The Value of the first entry of the fingerprints file whose VariableID in
// lower case is "relvothumbprint", or "" when there is none. A file that
// cannot be read or parsed is logged ("Error in reading
// RelvoProfileFingerPrints.json file, ERROR: , %+v") and the entries the read
// produced, if any, are still searched.
std::string fetchRelvoThumbprintValue(logger::Log& log);

// The reading of the fingerprints file; fetchRelvoThumbprintValue unless
// replaced.
inline std::function<std::string(logger::Log&)> fetchRelvoThumbprintFunc = fetchRelvoThumbprintValue;

}  // namespace varnel::dataReader

#endif  // VARNEL_SRC_DATAREADER_THUMBPRINT_H_
