#include "ui/editor/PreviewOperations.h"

#include "processor/VelmoraPlinkettAudioProcessor.h"

namespace zep
{
void pushPreviewNoteOn (VelmoraPlinkettAudioProcessor& processor, int note) { processor.queuePreviewNote (note, 100); }

void toggleAboutDemoSong (VelmoraPlinkettAudioProcessor&) {}
} // namespace zep
