#pragma once
// Marks the two plain functions that a plug-in library exports. Everything else
// in a plug-in is built with hidden visibility.
#define NV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
