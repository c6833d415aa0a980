// The plugin's run function: what an ordinary start does, from recording the
// command-line paths to answering the one request.
#ifndef VARNEL_SRC_MAIN_RUN_H_
#define VARNEL_SRC_MAIN_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/exception/error.h"

namespace varnel::run {

inline constexpr std::string_view kDefaultConfigFile = "remote-access_agent_plugin_cfg.json";
inline constexpr std::string_view kDefaultLogFile = "varnel.log";
inline constexpr std::string_view kServiceName = "VARNEL";

// Runs the plugin, strictly in this order: records the command-line paths
// (read from the process's whole argument list; `args`, the positional
// arguments, are not used), creates the logger (text lines at INFO on
// standard error), reads the configuration, logs the starting line, applies
// the configured level and limits, reconciles the instance thumbprint, and
// runs the request listener once.
//
// Returns the configuration read error, the logger update error or the error
// of sending the response, each logged first; nullptr otherwise (also when
// the request was answered with an error response). A logger that cannot be
// created is a fatal stop.
Error Run(const std::vector<std::string>& args);

}  // namespace varnel::run

#endif  // VARNEL_SRC_MAIN_RUN_H_
