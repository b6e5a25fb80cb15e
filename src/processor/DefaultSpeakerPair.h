#pragma once

namespace zep
{
/** The factory's default pair of speaker responses (near and far): what a program without a
    speaker choice of its own, or a state from before speaker choices, plays through.
*/
inline constexpr const char* defaultNearResponseId = "ir.1.c47d8f5607534a6d9075d5a68d4373b3";
inline constexpr const char* defaultFarResponseId = "ir.1f.9b0951d6f4834d2db13a0bf36d5d2f79";
} // namespace zep
