#pragma once

class VelmoraPlinkettAudioProcessor;

namespace zep
{
/** Pushes a note-on with velocity 100 into the processor's preview-note queue; for a note of
    0 or more it also marks the key-activity feed's last preview time. Message thread only. */
void pushPreviewNoteOn (VelmoraPlinkettAudioProcessor& processor, int note);

/** Plays, pauses or resumes the about page's demo song through the processor's demo-song
    request word; a song that has played to its end starts again. Message thread only. */
void toggleAboutDemoSong (VelmoraPlinkettAudioProcessor& processor);
} // namespace zep
