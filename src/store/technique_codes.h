#pragma once
// The codes by which the instrument's line knows each technique: the code
// of its start frame and those of its data frames. They are the catalogue's
// (store/techniques.cpp keeps one row per technique with them); the framing
// (instrument/frames.h) and the run classes (store/run_kinds.h) name the
// same numbers from here, so there is one copy of each.

namespace technique_code {
inline constexpr unsigned char eis = 10;
inline constexpr unsigned char lia_ocp = 13;  // reply only: the open-circuit potential before a potential run
inline constexpr unsigned char cv = 20;
inline constexpr unsigned char dpv = 30;
inline constexpr unsigned char ampero = 40;
inline constexpr unsigned char lia = 50;
inline constexpr unsigned char potentio = 60;
inline constexpr unsigned char switch_mode = 70;  // command only: its replies are those of its parts
}  // namespace technique_code
