#pragma once
// The macro library's file below a scratch program folder.
namespace macrotest {

inline constexpr char kLibrary[] = "res/MacroVand/MacroData/macroConfig.json";

} // namespace macrotest
