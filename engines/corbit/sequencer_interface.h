// The records, codes and entry points shared by the corbit sequencer engine and the program.
//
//   SequencerRequest       48-byte command block, passed by value to SQ_ChangeState
//   SequencerSharedState   572-byte block the program reserves (page-locked) and the engine
//                          reads and writes while it runs
//   RecordRing             32010-byte ring the program's DM_MidiRecordEvent fills
//   PlayedNoteRing         1600-byte ring of NoteReference values the engine fills
//   SqCommand              command codes of SequencerRequest::command
//   SqNotice               notices the engine posts to the notification window
//   DataRequestMode        mode argument of DM_MidiDataRequest
//   SqError                results of SQ_Initialize and SQ_ChangeState
//   Dm...Fn                the program's callbacks, as the engine calls them
//   SQ_Initialize, SQ_ChangeState, SQ_ResetMidiInPorts, SQ_GetOutputPortCount,
//   SQ_GetOutputPortName   the engine's exports (plain cdecl, undecorated names)
//
// Threads: SQ_ functions are called from the program's main thread. The engine calls
// DM_MidiDataRequest with mode 0 from its timing thread and with modes 1, 2 and 5 only from
// inside an SQ_ChangeState call (so on the program's main thread); DM_MidiRecordEvent and
// DM_MidiRecordSysexEvent come from the engine's input context. DM_MidiEventReturn is never
// called.
//
// Portable: no system headers. Every handle is a 32-bit value (on Windows an HGLOBAL from
// GlobalAlloc(GMEM_MOVEABLE ...), which the receiver unlocks and frees).
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

// A movable global memory block (32 bits on every build).
typedef uint32_t SqHandle;

// ---------------------------------------------------------------------------------------
// Command codes (SequencerRequest::command).
enum SqCommand : uint16_t {
  kSqPlay = 0x0001,            // play from the located position
  kSqRecord = 0x0002,          // record (lead-in first when byte 27 is set)
  kSqStepPlay = 0x0004,        // play one step (one beat) from the position, then wait
  kSqStepRecord = 0x0008,      // step record: input lands at the current position
  kSqStop = 0x0010,            // stop; sounding notes are silenced
  kSqPause = 0x0020,           // pause toggle (while playing or recording)
  kSqSendMessage = 0x0040,     // send message[] now on the port of track trackForMessage
  kSqTempoScale = 0x0080,      // tempoPercent takes effect at once (1..1000)
  kSqLocate = 0x0100,          // position := position field; a running play restarts there
  kSqStartUp = 0x0200,         // engine configured after SQ_Initialize
  kSqSettings = 0x0300,        // driver options (12, 14, 16), thru (18), thru track (19-24)
  kSqOptions = 0x0700,         // option bytes 25, 26, 27 (metronome, lead-in, beats left)
  kSqResetOutputs = 0x0900,    // notes off and controllers reset on every output channel
  kSqTrackSetup = 0x1000,      // one track's settings: setupTrack, 19-24, setupPlayState ...
  kSqTrackSetupBegin = 0x2000, // forget every track's settings; setupTrackCount tracks follow
  kSqDataReady = 0x4000,       // the program prefetched (mode 4); the engine collects (mode 5)
  kSqShutDown = 0x8000,        // stop and close every device; SQ_Initialize starts again
  kSqSysexBufferSize = 0x8002, // system-exclusive input on, buffer size from shared +41
  kSqAftertouchFilterOn = 0x8003,
  kSqAftertouchFilterOff = 0x8004,
  kSqPitchBendFilterOn = 0x8005,
  kSqPitchBendFilterOff = 0x8006,
  kSqClearSongState = 0x8007,  // stop; forget track settings, meters and position
  kSqReleaseDevices = 0x8008,  // stop and close the devices (SQ_Initialize re-acquires)
  kSqMidiInputOn = 0x8009,
  kSqMidiInputOff = 0x800A,
};

// Notices posted (never sent) to the notification window.
enum SqNotice : uint32_t {
  kSqNoticePlayedNotes = 0x401,    // PlayedNoteRing has entries; shared +17 set until cleared
  kSqNoticeRecordData = 0x402,     // posted by the program's DM_MidiRecordEvent, not the engine
  kSqNoticeStopped = 0x403,        // shared +12 holds the position, -1: the song has ended
  kSqNoticeDataRequest = 0x404,    // posted by the program's DM_MidiDataRequest (mode 0)
  kSqNoticeTempo = 0x405,          // shared +19 holds the new tempo; +18 set until cleared
  kSqNoticeProgramChange = 0x40B,  // wParam: channel (low byte) | program << 8, from input
  kSqNoticeLoopRestart = 0x40D,    // a looping song reached its end; wParam low: position
  kSqNoticeInputActivity = 0x410,  // shared +57 set until cleared
  kSqNoticeOutputActivity = 0x411, // shared +58 set until cleared
};

// Mode argument of DM_MidiDataRequest.
enum DataRequestMode : uint16_t {
  kDataDeferred = 0,  // post 0x404 and return 0; the program prefetches and sends 0x4000
  kDataElevenMeasures = 1,
  kDataOneMeasure = 2,
  kDataAsManyAsFit = 3,
  kDataPrefetch = 4,
  kDataCollect = 5,
};

// Results (the program's error convention: string 65536 + code).
enum SqError : int16_t {
  kSqOk = 0,
  kSqErrUnsupportedDevice = -2,    // 65534: driver kind is neither 2 nor 0xFFFF
  kSqErrNotInitialized = -6,       // 65530: no SQ_Initialize yet, or after shut down
  kSqErrCannotPlay = -8,           // 65528: play or step play found no data / no output
  kSqErrCannotRecord = -9,         // 65527: record without a usable input
  kSqErrTempoRange = -15,          // 65521: tempo percent out of range
  kSqErrOutputDevice = -20,        // 65516: no MIDI output device, or it failed to open
  kSqErrNoInputDevice = -26,       // 65510: no MIDI input device (outputs work; tolerated)
  kSqErrOutOfMemory = -29,         // 65507
  kSqErrInvalidParameter = -30,    // 65506: unknown command or bad field
  kSqErrMapper = -77,              // 65459: the MIDI Mapper could not be opened
  kSqErrDeviceInUse = -127,        // 65409: an output device is in use by another program
  kSqErrDeviceUnavailable = -160,  // 65376: an output device could not be opened otherwise
};

// Driver kinds (SQ_Initialize argument 7, request +16).
constexpr uint16_t kSqDriverMultimedia = 2;
constexpr uint16_t kSqDriverNone = 0xFFFF;

// Track play states (request +30, the track record's play-state byte).
constexpr uint8_t kPlayStateNormal = 0;
constexpr uint8_t kPlayStateRecordEnabled = 1;
constexpr uint8_t kPlayStateSolo = 2;
constexpr uint8_t kPlayStateMuted = 3;
constexpr uint8_t kPlayStateEmpty = 4;
constexpr uint8_t kPlayStateMutedToo = 7;

// Unset values of track settings.
constexpr uint8_t kSqUnsetU8 = 128;         // port, channel, program
constexpr int8_t kSqUnsetI8 = -128;         // octave transposition, volume
constexpr uint8_t kSqUnsetPercent = 255;    // velocity percent

#pragma pack(push, 1)

// ---------------------------------------------------------------------------------------
// The command block. Only the fields a command reads need to be set.
struct SequencerRequest {
  uint16_t command;          // 0: SqCommand
  uint8_t message[3];        // 2: status, data 1, data 2 (0xFF: a two-byte message)
  uint8_t r5;
  uint16_t tempoPercent;     // 6: 100 = as written
  int32_t position;          // 8: ticks (96 per beat)
  uint8_t mapperSetup;       // 12: as SQ_Initialize argument 8
  uint8_t r13;
  uint16_t driverOption;     // 14: as SQ_Initialize argument 9
  uint16_t driverKind;       // 16: as SQ_Initialize argument 7
  int8_t thruOn;             // 18
  // 19-24: a track's settings. Command 0x300: the thru track (thru output goes to this
  // port and channel, transposed and velocity-scaled); 0x1000: track setupTrack.
  uint8_t trackPort;         // 19: 0-based port, 128 unset (port 0)
  uint8_t trackChannel;      // 20: 1..16, 128 unset (messages keep their channel)
  uint8_t trackProgram;      // 21: 0..127, 128 unset
  int8_t trackOctave;        // 22: octaves to transpose notes, -128 unset
  int8_t trackVolume;        // 23: 0..127 controller 7 at play start, -128 unset
  uint8_t trackVelocityPercent;  // 24: note-on velocity x percent / 100, 255 unset
  uint8_t options25;         // 25: bit 7 click while recording
  uint8_t options26;         // 26: bit 0 click while playing, bit 1 metronome on, bit 2
                             //     locate before the next step play (program's), bits 3-6
                             //     beats left in the start measure (0: starts on a bar)
  uint8_t leadInMeasures;    // 27: 0 none
  // 28-47: track setup (0x1000, 0x2000).
  uint16_t setupTrack;       // 28: track index the 0x1000 settings belong to
  uint8_t setupPlayState;    // 30: the track's play state (kPlayState...)
  uint8_t setupFlags;        // 31: bit 0 the track loops endlessly (song end: 0x40D)
  uint16_t setupTrackCount;  // 32: 0x2000: number of tracks of the song
  uint16_t trackForMessage;  // 34: track whose port receives command 0x40, 0xFFFF default
  uint8_t r36[12];
};

// Option bits of bytes 25 and 26.
constexpr uint8_t kOpt25ClickWhileRecording = 0x80;
constexpr uint8_t kOpt26ClickWhilePlaying = 0x01;
constexpr uint8_t kOpt26MetronomeOn = 0x02;
constexpr uint8_t kOpt26LocateBeforeStep = 0x04;
constexpr int kOpt26BeatsLeftShift = 3;  // bits 3-6
constexpr uint8_t kSetupFlagEndlessLoop = 0x01;

static_assert(sizeof(SequencerRequest) == 48);
static_assert(offsetof(SequencerRequest, message) == 2);
static_assert(offsetof(SequencerRequest, tempoPercent) == 6);
static_assert(offsetof(SequencerRequest, position) == 8);
static_assert(offsetof(SequencerRequest, mapperSetup) == 12);
static_assert(offsetof(SequencerRequest, driverOption) == 14);
static_assert(offsetof(SequencerRequest, driverKind) == 16);
static_assert(offsetof(SequencerRequest, thruOn) == 18);
static_assert(offsetof(SequencerRequest, trackPort) == 19);
static_assert(offsetof(SequencerRequest, trackChannel) == 20);
static_assert(offsetof(SequencerRequest, trackProgram) == 21);
static_assert(offsetof(SequencerRequest, trackOctave) == 22);
static_assert(offsetof(SequencerRequest, trackVolume) == 23);
static_assert(offsetof(SequencerRequest, trackVelocityPercent) == 24);
static_assert(offsetof(SequencerRequest, options25) == 25);
static_assert(offsetof(SequencerRequest, options26) == 26);
static_assert(offsetof(SequencerRequest, leadInMeasures) == 27);
static_assert(offsetof(SequencerRequest, setupTrack) == 28);
static_assert(offsetof(SequencerRequest, setupPlayState) == 30);
static_assert(offsetof(SequencerRequest, setupFlags) == 31);
static_assert(offsetof(SequencerRequest, setupTrackCount) == 32);
static_assert(offsetof(SequencerRequest, trackForMessage) == 34);

// ---------------------------------------------------------------------------------------
// The shared state. The program reserves it zeroed; marked fields are the engine's to write.
// Multi-byte fields at odd offsets are read and written byte-wise by the engine.
struct SequencerSharedState {
  uint8_t r0;
  uint8_t recordPosted;        // 1: program: 0x402 posted and not yet drained
  uint16_t recordRead;         // 2: program: record ring read index
  uint16_t recordWrite;        // 4: program: record ring write index
  uint16_t recordSize;         // 6: program: record ring working size (572)
  uint16_t stopNoticePending;  // 8: engine sets 1 with 0x403; the program clears it
  uint16_t r10;
  int32_t stopPosition;        // 12: engine: position of the last 0x403, -1 song end
  uint8_t r16;
  uint8_t playedPosted;        // 17: engine sets with 0x401; the program clears it
  uint8_t tempoPosted;         // 18: engine sets with 0x405; the program clears it
  uint16_t currentTempo;       // 19: engine: beats per minute now playing (unscaled)
  uint16_t playedRead;         // 21: program: PlayedNoteRing read index (entries)
  uint16_t playedWrite;        // 23: engine: PlayedNoteRing write index (entries)
  int32_t songPosition;        // 25: engine: tick now sounding (updated while running)
  uint8_t engineState;         // 29: engine: kSqState... bits
  uint8_t outputPortCount;     // 30: engine: number of output ports (0 without devices)
  uint8_t portMappedMode;      // 31: engine: 1 when ports are separate devices (no mapper)
  uint32_t portSignature;      // 32: engine: checksum of the output port names
  uint8_t r36[5];
  uint16_t largeSysex;         // 41: program: non-zero: 58116-byte sysex buffers, else 8192
  uint8_t r43;
  uint8_t accentPitch;         // 44
  uint8_t unaccentPitch;       // 45
  uint8_t clickChannel;        // 46: 0..15
  uint8_t accentVelocity;      // 47
  uint8_t unaccentVelocity;    // 48
  uint8_t soundSource;         // 49: 33 computer speaker, 35 MIDI notes
  uint8_t inputDisabled;       // 50: 0x9A while MIDI input is disabled
  uint8_t r51[2];
  uint8_t dataRequestStatus;   // 53: 7 the engine cancelled the request, 8 busy
  uint8_t r54[3];
  uint8_t inputPosted;         // 57: engine sets with 0x410; the program clears it
  uint8_t outputPosted;        // 58: engine sets with 0x411; the program clears it
  uint8_t clickPort;           // 59: metronome output port, 128 none (port 0)
  uint8_t outputPortMap[16];   // 60: song port -> device port; 0xFF (or 0): port itself
  uint8_t r76[240];
  uint16_t drumKeys[128];      // 316: per note, channels keeping its percussion cached
};

constexpr uint8_t kSqInputDisabledMark = 0x9A;
constexpr uint8_t kSqStatusCancelled = 7;
constexpr uint8_t kSqStatusBusy = 8;
constexpr uint8_t kSqSoundSpeaker = 33;
constexpr uint8_t kSqSoundMidiNotes = 35;

// engineState bits.
constexpr uint8_t kSqStatePlaying = 0x01;
constexpr uint8_t kSqStateRecording = 0x02;
constexpr uint8_t kSqStatePaused = 0x04;
constexpr uint8_t kSqStateLeadIn = 0x08;
constexpr uint8_t kSqStateStep = 0x10;

static_assert(sizeof(SequencerSharedState) == 572);
static_assert(offsetof(SequencerSharedState, recordPosted) == 1);
static_assert(offsetof(SequencerSharedState, recordRead) == 2);
static_assert(offsetof(SequencerSharedState, recordWrite) == 4);
static_assert(offsetof(SequencerSharedState, recordSize) == 6);
static_assert(offsetof(SequencerSharedState, stopNoticePending) == 8);
static_assert(offsetof(SequencerSharedState, stopPosition) == 12);
static_assert(offsetof(SequencerSharedState, playedPosted) == 17);
static_assert(offsetof(SequencerSharedState, tempoPosted) == 18);
static_assert(offsetof(SequencerSharedState, currentTempo) == 19);
static_assert(offsetof(SequencerSharedState, playedRead) == 21);
static_assert(offsetof(SequencerSharedState, playedWrite) == 23);
static_assert(offsetof(SequencerSharedState, songPosition) == 25);
static_assert(offsetof(SequencerSharedState, engineState) == 29);
static_assert(offsetof(SequencerSharedState, outputPortCount) == 30);
static_assert(offsetof(SequencerSharedState, portMappedMode) == 31);
static_assert(offsetof(SequencerSharedState, portSignature) == 32);
static_assert(offsetof(SequencerSharedState, largeSysex) == 41);
static_assert(offsetof(SequencerSharedState, accentPitch) == 44);
static_assert(offsetof(SequencerSharedState, unaccentPitch) == 45);
static_assert(offsetof(SequencerSharedState, clickChannel) == 46);
static_assert(offsetof(SequencerSharedState, accentVelocity) == 47);
static_assert(offsetof(SequencerSharedState, unaccentVelocity) == 48);
static_assert(offsetof(SequencerSharedState, soundSource) == 49);
static_assert(offsetof(SequencerSharedState, inputDisabled) == 50);
static_assert(offsetof(SequencerSharedState, dataRequestStatus) == 53);
static_assert(offsetof(SequencerSharedState, inputPosted) == 57);
static_assert(offsetof(SequencerSharedState, outputPosted) == 58);
static_assert(offsetof(SequencerSharedState, clickPort) == 59);
static_assert(offsetof(SequencerSharedState, outputPortMap) == 60);
static_assert(offsetof(SequencerSharedState, drumKeys) == 316);

// ---------------------------------------------------------------------------------------
// Ring of recorded bytes (the program's DM_MidiRecordEvent writes it; see the record
// formats below). Indices and working size live in the shared state (+2, +4, +6).
constexpr int kRecordRingBytes = 32010;
constexpr uint16_t kRecordRingWorkingSize = 572;
struct RecordRing {
  uint8_t bytes[kRecordRingBytes];
};
static_assert(sizeof(RecordRing) == 32010);

// Record formats the engine hands to DM_MidiRecordEvent, one call per record:
//   byte 0     status 0x80..0xEF, or 0xF0 for system exclusive
//   bytes 1-3  song tick, three 7-bit groups, most significant first
//   byte 4     data 1; for 0xF0 bytes 4-7 hold the system-exclusive block id (u32 LE)
//   byte 5     data 2 (0x80..0xBF and 0xE0 only)
// Lengths: 6 for 0x80, 0x90, 0xA0, 0xB0, 0xE0; 5 for 0xC0, 0xD0; 8 for 0xF0.
constexpr int RecordLength(uint8_t status) {
  return status == 0xF0 ? 8 : ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 5 : 6;
}
constexpr int32_t kRecordTickLimit = 1 << 21;  // ticks representable in three 7-bit groups

// Ring of played notes: NoteReference values (high 16 bits the measure's block id, low 16
// bits the note's ordinal, negated for the note-off). Indices in entries, shared +21/+23.
constexpr int kPlayedNoteEntries = 400;
struct PlayedNoteRing {
  uint32_t entries[kPlayedNoteEntries];
};
static_assert(sizeof(PlayedNoteRing) == 1600);

#pragma pack(pop)

// ---------------------------------------------------------------------------------------
// Playback data the engine receives from DM_MidiDataRequest (engine mode): records in time
// order, each
//   u16 track, delta time (variable-length quantity, from the previous record or, for the
//   first, from the request time), one zero byte, status, data bytes, and for note-on /
//   note-off (0x80..0x9F) a u32 NoteReference.
// Data byte counts: 0x80-0xBF and 0xE0 two; 0xC0, 0xD0 one; 0xF0 six (length u16, handle
// u32 of a copy of the whole message, F0 ... F7, which the engine frees); 0xFF: first byte
// the meta type, then its length byte, then that many bytes (0x51 tempo: 3 bytes
// microseconds per beat, most significant first; 0x58 meter: numerator, log2 denominator,
// 96, 8; 12 noodle and 13 wave: 4-byte value; a noodle's handle is freed by the engine).

extern "C" {

// The program's callbacks (plain cdecl).
typedef int32_t (*DmMidiDataRequestFn)(uint16_t* size, int32_t* time, uint16_t* bytes,
                                       SqHandle* buffer, uint16_t mode);
typedef int16_t (*DmMidiEventReturnFn)(uint32_t value);
typedef int16_t (*DmMidiRecordEventFn)(uint16_t count, uint8_t* bytes);
typedef int16_t (*DmMidiRecordSysexEventFn)(const uint8_t* data, uint32_t length,
                                            uint16_t* block);
// A system timer procedure (the window system's calling convention); the engine never
// calls it.
#if defined(_WIN32)
typedef void(__stdcall* DmMidiPlayNoteProcFn)(void* window, uint32_t message, uintptr_t id,
                                              uint32_t time);
#else
typedef void (*DmMidiPlayNoteProcFn)(void* window, uint32_t message, uintptr_t id,
                                     uint32_t time);
#endif

// Starts (or restarts, with new arguments) the engine and opens the devices of the driver
// kind. notifyWindow is the window that receives the notices (an HWND on Windows).
// Results: 0; kSqErrNoInputDevice (outputs open, no input: the engine is usable);
// kSqErrOutputDevice, kSqErrDeviceInUse, kSqErrDeviceUnavailable, kSqErrMapper,
// kSqErrUnsupportedDevice (the engine is not usable).
int16_t SQ_Initialize(DmMidiDataRequestFn dataRequest, DmMidiEventReturnFn eventReturn,
                      DmMidiRecordEventFn recordEvent, void* reserved4, void* reserved5,
                      DmMidiRecordSysexEventFn recordSysexEvent, uint16_t driverKind,
                      uint8_t mapperSetup, uint16_t driverOption, int8_t thruOn,
                      void* notifyWindow, RecordRing* recordRing,
                      SequencerSharedState* sharedState, PlayedNoteRing* playedNotes,
                      uint8_t useDriverTimeStamp);

// Carries out request.command; 0 on success, else an SqError.
int16_t SQ_ChangeState(SequencerRequest request);

// Closes and reopens the MIDI input ports (after the wave library used the devices).
int16_t SQ_ResetMidiInPorts(void);

// Output ports the engine opened (also mirrored in shared +30) and their names; the name is
// copied NUL-terminated into name (at most size bytes). Returns 0, or -30 for a bad index.
int16_t SQ_GetOutputPortCount(void);
int16_t SQ_GetOutputPortName(uint16_t port, char* name, uint16_t size);

}  // extern "C"
