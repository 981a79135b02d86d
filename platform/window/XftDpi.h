// The dpi a desktop announces to X clients: the resource "Xft.dpi" that
// desktops set for their display scaling (xrdb under a bare X server).
#pragma once

// The value of Xft.dpi in an X resource string (the RESOURCE_MANAGER
// property's text); 0 when the string is null or holds no usable value.
double XftDpiFromResources(const char* resources);
