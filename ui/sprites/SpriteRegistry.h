#pragma once
// The live-sprite registry: every sprite (and every photo-list item) gets a
// serial when it is created; serials grow and are never reused.  Stored
// pointers are followed only after checking them here; code off the UI
// thread checks by serial.  Backed by hash maps, so lookups cost the same
// with thousands of registered thumbnails.
#include <cstddef>

// isSprite: the pointer is a CSprite (list items register too, as plain objects).
int RegisterSprite(const void* pointer, bool isSprite = true);
void UnregisterSprite(int serial);
bool IsSpriteAlive(const void* pointer);
bool IsSerialAlive(int serial);
// The live object of a serial, or null.
void* LiveObjectOfSerial(int serial);
// The live sprite of a serial, or null (also for a serial of a non-sprite).
class CSprite;
CSprite* LiveSpriteOfSerial(int serial);
// The serial of a live pointer, or 0.
int SerialOfLiveObject(const void* pointer);
size_t LiveSpriteCount();
