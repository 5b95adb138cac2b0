// The player's own settings beside its stages: the finetunes that E5y sets.
#include "player/player.h"

// Few samples ever get a finetune of their own, so the settings are a short list.
int32_t SampleFinetune(const Player* player, const Sample* sample) {
    if (!sample) return 0;
    if (player) {
        for (int32_t i = 0; i < player->finetuneCount; ++i)
            if (player->finetunes[i].sample == sample) return player->finetunes[i].finetune;
    }
    return sample->finetune;
}

void SetSampleFinetune(Player* player, const Sample* sample, int8_t finetune) {
    if (!player || !sample) return;
    for (int32_t i = 0; i < player->finetuneCount; ++i) {
        if (player->finetunes[i].sample == sample) {
            player->finetunes[i].finetune = finetune;
            return;
        }
    }
    // A song holds at most MAX_FINETUNE_SETTINGS samples, so the list has room for every one.
    if (player->finetuneCount < MAX_FINETUNE_SETTINGS) player->finetunes[player->finetuneCount++] = {sample, finetune};
}

int32_t NoteFinetune(const Player* player, const Song* song, const ChannelState* channel, const Sample* sample) {
    if (song && channel && SongPlays(song, PLAY_FINETUNE_PER_CHANNEL)) return channel->finetune;
    return SampleFinetune(player, sample);
}
