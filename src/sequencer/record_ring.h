// The engine's push of recorded input: the record ring and the system-exclusive blocks.
//
//   DM_MidiRecordEvent        copy one record into the ring, post 0x402 once
//   DM_MidiRecordSysexEvent   hand over a filled system-exclusive block of the song store
//   SetRecordRing             the ring and shared state the callbacks work on
//   RecordRingBuffer, RecordRingShared   the ones set (the recorder drains them)
//   ReserveSysexBuffers       fill every empty slot with a block of the current size
//   FreeSysexBuffers          release them (before saving, at shutdown)
//   TakeSysexBlock            the drain copies a handed-over message into its block
#pragma once

#include <cstdint>

#include "corbit/sequencer_interface.h"

extern "C" {
int16_t DM_MidiRecordEvent(uint16_t count, uint8_t* bytes);
int16_t DM_MidiRecordSysexEvent(const uint8_t* data, uint32_t length, uint16_t* block);
int16_t DM_MidiEventReturn(uint32_t value);
}

namespace nv {

// Notices of the system-exclusive path.
constexpr uint32_t kNoticeSysexRefill = 0x40A;
constexpr uint32_t kNoticeSysexProblem = 0x40C;
constexpr int kSysexTooLarge = -114, kSysexNoBuffer = -115;

void SetRecordRing(RecordRing* ring, SequencerSharedState* shared);
// The ring and shared state set last (null: none yet).
RecordRing* RecordRingBuffer();
SequencerSharedState* RecordRingShared();
// Block size and slot count: 8192 bytes x 14, or 58116 bytes x 2 with large buffers.
int SysexBlockSize(bool large);
int SysexSlotCount(bool large);
// 0 when every slot holds a block, 1 when memory ran out.
int ReserveSysexBuffers(bool large);
void FreeSysexBuffers();
// The drain (main thread) takes a handed-over message into its block: the block id, or 0 when
// the id names no message waiting.
uint16_t TakeSysexBlock(uint16_t id);
// A too-large message was seen since the last buffer-size switch.
bool SysexTooLargeSeen();
void ClearSysexTooLargeSeen();
void ResetRecordRing();

}  // namespace nv
