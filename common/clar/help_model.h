// What the application shell shares with its help texts: the built-in help
// command's names, and the texts made with the CLI11 model of an App. Kept
// apart from the dispatch of a run (clar.cpp), so that the ordinary path's
// code, which stack traces pass through, holds none of CLI11's templates.
#ifndef VARNEL_COMMON_CLAR_HELP_MODEL_H_
#define VARNEL_COMMON_CLAR_HELP_MODEL_H_

#include <string>

namespace varnel::clar {

inline constexpr char kHelpCommand[] = "help";
inline constexpr char kHelpAlias[] = "h";

// The option parser's error text for an unrecognised option.
std::string UnknownOptionError(const std::string& option);

}  // namespace varnel::clar

#endif  // VARNEL_COMMON_CLAR_HELP_MODEL_H_
