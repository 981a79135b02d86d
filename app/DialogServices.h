#pragma once
// What the toolkit's controls ask of the dialogs above them, installed once
// at program start: the toolkit's controls join the dialog templates, the
// one-line prompt answers the slider's value button and every other caller of
// PromptForText, and typed values that are refused are told in the message
// box (the slider's "no number", the property list's range and number
// messages).
void InstallDialogServices();
