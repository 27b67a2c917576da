// VELORIN: the speed installer of Quorbo. After a short sounding intro it
// explains itself in German, plays the test sample TT#1.$DT through the
// sample player and lets the user make the voice slower (-) or faster (+),
// replay it (space), abandon (Escape) or accept (any other key). An accepted
// change is applied, step by step, to the timing word of each of the game's
// 61 sample files.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "installer/runtime.h"
#include "installer/velorin.h"
#include "pc/program/hints.h"
#include "pc/program/patching.h"
#include "pc/program/program.h"
#include "pc/program/report.h"

int16_t StepCounter;
uint8_t TimingWord[2];  // low byte, high byte, as in the file
uint16_t FileHandle;
char SampleNameTable[61][12];

namespace {

const char TestSampleName[12] = "TT#1.$DT";
const char PlayCommand[] = "QUORBO$ TT#1.$DT";
const char Title[] = "V E L O R I N";
const char Copyright[] = "(C) 1994 Quorbo-Team GmbH";  // 25 characters

void NewLines(int count) {
  for (int i = 0; i < count; ++i) WrNewLine();
}

void Text(uint16_t row, uint16_t column, uint16_t colour, const char* text) {
  TextAttr = colour;
  SetCursor(row, column);
  WrText(static_cast<uint16_t>(std::strlen(text) + 1), text);
}

void Intro() {
  for (uint16_t j = 1; j <= 60; ++j) {
    TextAttr = RandomBelow(17);
    SetCursor(4, 35);
    Wait(5);
    ToneOn(static_cast<uint16_t>(10 * j));
    Wait(20);
    ToneOn(static_cast<uint16_t>(80 * j));
    WrText(Title);
  }
  ToneOff();
}

// The texts are code page 437: 0x94 is the o umlaut, 0x81 the u umlaut.
void InstructionScreen() {
  static const char dash[1] = {'-'};
  static const char plus[1] = {'+'};
  Text(4, 35, 4, Title);
  Text(6, 28, 2, "Programm zur Installation");
  Text(7, 32, 2, "des Spiels Quorbo");
  Text(13, 28, 3, "Sie h\x94ren nun ein Sample.");
  Text(14, 15, 3, "Eine Stimme sagt:'Herzlich willkommen bei Quorbo'.");
  Text(15, 18, 3,
       "Klingt die Stimme zu hoch und piepsig, dr\x81"
       "cken");
  Text(16, 14, 3, "Sie auf '");
  TextAttr = 14;
  SetCursor(16, 23);
  WrText(dash);
  Text(16, 24, 3,
       "', klingt Sie zu tief, dr\x81"
       "cken Sie auf '");
  TextAttr = 14;
  SetCursor(16, 64);
  WrText(plus);
  Text(16, 65, 3, "'.");
  Text(17, 20, 3,
       "Bei dr\x81"
       "cken der Leertaste wird das Sample");
  WrNewLine();
  Text(18, 21, 3, "normal abgespielt. Abbruch mit <Escape>.");
  WrNewLine();
  Text(19, 19, 3,
       "Sobald die Stimme normal klingt, dr\x81"
       "cken Sie");
  WrNewLine();
  Text(20, 31, 3, "eine andere Taste.");
  Text(24, 28, 5, Copyright);
}

void FillSampleNameTable() {
  struct Group {
    const char* letters;
    int count;
    const char* extension;
  };
  static const Group groups[] = {{"EE", 9, ".$DT"},  {"GR", 7, ".$MS"}, {"JI", 10, ".$MS"},
                                 {"NT", 11, ".$DT"}, {"SP", 7, ".$DT"}, {"YS", 17, ".$DT"}};
  int index = 0;
  for (const Group& g : groups) {
    for (int n = 1; n <= g.count; ++n) {
      char* field = SampleNameTable[index++];
      std::memset(field, 0, 12);
      char number[3] = {static_cast<char>(n < 10 ? '0' + n : '0' + n / 10),
                        static_cast<char>(n < 10 ? 0 : '0' + n % 10), 0};
      std::strcat(field, g.letters);
      std::strcat(field, "#");
      std::strcat(field, number);
      std::strcat(field, g.extension);
      if (n < 10) std::strcat(field, " ");  // keeps the name text at nine characters
    }
  }
}

void Replay() {
  RunCommand(PlayCommand);
}

void EraseKey() {
  static const char blank[1] = {' '};
  SetCursor(21, 45);
  WrText(blank);
  SetCursor(21, 45);
}

void WriteBack() {
  FileHandle = Open(TestSampleName);
  if (FileHandle == 0xFFFF) return;
  WrBin(FileHandle, TimingWord, sizeof TimingWord, 2);
  Close(FileHandle);
}

// Returns when the user accepts; Escape ends the program.
void Dialogue() {
  FileHandle = Open(TestSampleName);
  if (FileHandle == 0xFFFF) AbortMissingFile(TestSampleName);
  RdBin(FileHandle, TimingWord, sizeof TimingWord, 2);
  Close(FileHandle);

  Wait(2000);
  Replay();
  TextAttr = 9;
  SetCursor(21, 35);
  WrText("Ihre Wahl:");
  TextAttr = 15;

  for (;;) {
    uint8_t key = RdKeyCode();
    WrStdChar(static_cast<char>(key));
    switch (key) {
      case '-':
        --StepCounter;
        SlowerStep();
        WriteBack();
        Replay();
        EraseKey();
        break;
      case '+':
        ++StepCounter;
        FasterStep();
        WriteBack();
        Replay();
        EraseKey();
        break;
      case ' ':
        Replay();
        EraseKey();
        break;
      case 27:
        NewLines(50);
        WrText("...abgebrochen!");
        Halt();
      default:
        return;
    }
  }
}

void PatchSampleSet() {
  int patched = 0;  // for the report
  ResetWindow();
  TextAttr = 5;
  SetCursor(10, 29);
  WrText("Installation beginnt...");
  pc::begin_patching();
  for (uint16_t index = 0; index <= 60; ++index) {
    char field[12];
    std::memcpy(field, SampleNameTable[index], sizeof field);
    FileHandle = Open(field);
    if (FileHandle == 0xFFFF) AbortMissingFile(field);
    // A file of fewer than two bytes has no timing word to patch: it is left
    // as it is rather than given the previous file's word.
    if (RdBin(FileHandle, TimingWord, sizeof TimingWord, 2) != 2) {
      Close(FileHandle);
      continue;
    }
    uint16_t before = static_cast<uint16_t>(TimingWord[0] | TimingWord[1] << 8);
    ApplySteps(StepCounter);
    Seek(FileHandle, 0);
    WrBin(FileHandle, TimingWord, sizeof TimingWord, 2);
    Close(FileHandle);
    pc::report_patched_file(std::string_view(field, strnlen(field, sizeof field)), before,
                            static_cast<uint16_t>(TimingWord[0] | TimingWord[1] << 8));
    pc::note_file_patched();
    ++patched;
  }
  NewLines(50);
  pc::report_patch(StepCounter - 130, patched);
}

void Finish() {
  TextAttr = 14;
  SetCursor(1, 1);
  WrText("...fertig!");
  WrNewLine();
}

}  // namespace

void SlowerStep() {
  uint8_t& low = TimingWord[0];
  uint8_t& high = TimingWord[1];
  if (low < 205) {
    low = static_cast<uint8_t>(low + 50);
  } else {
    low = static_cast<uint8_t>(50 - (255 - low));
    high = static_cast<uint8_t>(high + 1);
  }
}

void FasterStep() {
  uint8_t& low = TimingWord[0];
  uint8_t& high = TimingWord[1];
  if (low > 50) {
    low = static_cast<uint8_t>(low - 50);
  } else {
    low = static_cast<uint8_t>(255 - (50 - low));
    high = static_cast<uint8_t>(high - 1);
  }
}

void ApplySteps(int16_t step_counter) {
  if (step_counter > 130) {
    for (int32_t i = 0; i < int32_t{step_counter} - 130; ++i) FasterStep();
  } else {
    for (int32_t i = 0; i < 130 - int32_t{step_counter}; ++i) SlowerStep();
  }
}

void AbortMissingFile(const char name[12]) {
  char field[12];
  std::memcpy(field, name, sizeof field);  // the field is passed by value
  ToneOn(300);
  NewLines(50);
  WrStdText("Es ist ein Fehler aufgetreten.");
  WrNewLine();
  WrStdText("Es fehlt die Datei ");
  WrStdText(sizeof field, field);
  WrNewLine();
  WrStdText("Installation wird abgebrochen...");
  WrNewLine();
  ToneOff();
  pc::note_missing_file(std::string_view(field, sizeof field));
  Halt();
}

const char program_help[] =
    "Usage: velorin [OPTIONS]\n"
    "The speed installer of Quorbo, in German. Run it in the game's folder: it\n"
    "plays the test sample TT#1.$DT through QUORBO$; press - or + until the\n"
    "voice sounds right, space to hear it again, Escape to abandon, any other\n"
    "key to patch the timing words of the game's 61 sample files.\n";

const bool program_sounds = true;
const char program_output[] = "";

int dos_main(int, char*[]) {
  StartUp();
  NewLines(50);
  ResetWindow();
  StepCounter = 130;
  IOCheck = 0;
  Intro();
  InstructionScreen();
  FillSampleNameTable();
  Dialogue();
  if (StepCounter == 130) {
    NewLines(50);
    pc::report_patch(0, 0);
  } else {
    PatchSampleSet();
  }
  Finish();
  Halt();
}
