#pragma once
// The game's message entry, the ReceiveMessage of the callback table: every order of the AI
// library arrives here, mostly on its thread.
class AiInterface;
class CAIMessage;

// Carries out the order by posting events at its time, and frees it; a crash report ends the game
// at once and stays the library's. Answers 0; throws nothing into the library.
long AiDispatchMessage(AiInterface& binding, CAIMessage* message) noexcept;
