#pragma once
// The program's fixed names.

namespace nv::bramwell {

// The program's title: the application title and the name other programs find it by.
inline constexpr const char* kBramwellTitle = "Norv Analysis Database Advanced";
// The alias of the analysis database when every other one fails.
inline constexpr const char* kDefaultAnalysisAlias = "NorvAnalysisDatabaseAdv";
// The shared settings key of the suite.
inline constexpr const char* kSuiteKey = "Software\\Zentrik\\Norv Data Processor Advanced";

}  // namespace nv::bramwell
