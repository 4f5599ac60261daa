#pragma once

namespace orvalt::host {

// The page adapter (web/src/host/bridge.js, embedded by the build), injected
// at document start into the top frame of pages of our own origin only. It
// defines the frozen `window.__ORVALT_HOST__`.
extern char const BRIDGE_SCRIPT[];

inline constexpr char const* APP_ORIGIN = "orvalt://app";
inline constexpr char const* APP_PAGE_URI = "orvalt://app/index.html";

}
