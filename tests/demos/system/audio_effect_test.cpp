// Audio effects computed in parts split at message times, and the chained audio effect.
#include "demos/system/audio_effect.h"

#include <vector>

#include <gtest/gtest.h>

#include "messaging/receiver.h"
#include "scripting/compile.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

extern log_category log_category_QUIL_DEMOS_SYSTEM_AUDIO_EFFECT;

namespace {

struct part_seen {
    int offset, count;
    double time;
};

// An audio effect that records its parts, and a "mark" selector that records when it is
// evaluated (as the number of parts computed before it).
struct recording_effect {
    audio_effect base;
    std::vector<part_seen>* parts;
    std::vector<size_t>* marks;
};

void record_part(audio_effect* self, audio_area* part, double t) {
    reinterpret_cast<recording_effect*>(self)->parts->push_back({part->offset, part->count, t});
}

void mark_handler(recording_effect* self, message_stamp*) {
    self->marks->push_back(self->parts->size());
}

class AudioEffectParts : public ::testing::Test {
  protected:
    void SetUp() override {
        parts.clear();
        marks.clear();
        auto* e = static_cast<recording_effect*>(
            object_instantiate(nullptr, sizeof(recording_effect)));
        audio_effect_instantiate(e);
        e->base.compute_part = record_part;
        e->parts = &parts;
        e->marks = &marks;
        e->base.set_format(&e->base, 44100, 1764, 2);
        receiver* r = &e->base.base.base.base;
        dictionary* dict = get_dictionary();
        r->define(r, dict->new_atom(dict, "mark"), nullptr,
                  reinterpret_cast<message_handler>(mark_handler));
        self = &e->base;
    }
    void post_at(const char* text, double time) {
        message_stamp* stamp = message_stamp_instantiate(nullptr);
        stamp->time = time;
        self->base.post(&self->base, compile_cstring(text, nullptr), stamp);
    }
    void compute(int count, double time) {
        audio_area area = {buffer.data(), 0, count};
        self->base.compute(&self->base, &area, time);
    }
    audio_effect* self = nullptr;
    std::vector<part_seen> parts;
    std::vector<size_t> marks;
    std::vector<float> buffer = std::vector<float>(2 * 1764, 1.0f);
};

}  // namespace

TEST_F(AudioEffectParts, NothingPendingIsOnePart) {
    compute(1764, 1000.0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].offset, 0);
    EXPECT_EQ(parts[0].count, 1764);
    EXPECT_EQ(parts[0].time, 1000.0);
}

TEST_F(AudioEffectParts, MessageCutsTheBufferJustAfterItsTime) {
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM_AUDIO_EFFECT, LOG_TRACE);
    log_capture capture;
    post_at("mark", 1000.0 + 10.01);
    compute(1764, 1000.0);
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM_AUDIO_EFFECT, LOG_WARNING);

    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].offset, 0);
    EXPECT_EQ(parts[0].count, 442);  // trunc(44100 * 10.01 * 0.001) + 1
    EXPECT_EQ(parts[0].time, 1000.0);
    EXPECT_EQ(parts[1].offset, 442);
    EXPECT_EQ(parts[1].count, 1322);
    EXPECT_DOUBLE_EQ(parts[1].time, 1000.0 + 442 * 1000.0 / 44100);
    EXPECT_EQ(marks, std::vector<size_t>{1});  // between the two parts
    EXPECT_EQ(capture.count("QUIL_DEMOS_SYSTEM_AUDIO_EFFECT", LOG_TRACE,
                            "cut at: " + std::to_string(1000.0 + 442 * 1000.0 / 44100)),
              1u);
    EXPECT_EQ(capture.size(), 1u);
}

TEST_F(AudioEffectParts, WhereMessagesFallDecidesTheCuts) {
    struct placement {
        const char* name;
        double offset_ms;            // message time - area start
        std::vector<int> counts;     // the parts computed
        std::vector<size_t> marks;   // parts computed before the message was evaluated
    };
    const double frame = 1000.0 / 44100;
    const placement cases[] = {
        {"at the start", 0.0, {1764}, {0}},
        {"late", -5.0, {1764}, {0}},
        {"inside the first frame", 0.3 * frame, {1, 1763}, {1}},
        {"on a frame boundary", 10.0, {442, 1322}, {1}},  // frame 441 starts at 10 ms
        {"in the last frame", 1763.5 * frame, {1764}, {}},
        {"just after the area", 1764.5 * frame, {1764}, {}},
        {"far after the area", 500.0, {1764}, {}},
    };
    for (const placement& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        post_at("mark", 2000.0 + c.offset_ms);
        compute(1764, 2000.0);
        std::vector<int> counts;
        for (const part_seen& p : parts) counts.push_back(p.count);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(marks, c.marks);
    }
}

TEST_F(AudioEffectParts, SeveralMessagesCutInTimeOrder) {
    const double frame = 1000.0 / 44100;
    post_at("mark", 10.0 + 700.2 * frame);
    post_at("mark", 10.0 + 100.2 * frame);
    compute(1764, 10.0);
    std::vector<int> counts;
    for (const part_seen& p : parts) counts.push_back(p.count);
    EXPECT_EQ(counts, (std::vector<int>{101, 600, 1063}));
    EXPECT_EQ(marks, (std::vector<size_t>{1, 2}));
}

TEST_F(AudioEffectParts, MessageOfAnotherTargetNeverStallsTheBuffer) {
    // A pending entry for another receiver is never due here; behind it waits one of ours
    // that is already a little late. It can be neither evaluated nor cut at: the buffer must
    // still be computed, in one part, rather than in parts of no length forever.
    receiver* r = &self->base.base.base;
    receiver* other = receiver_instantiate(nullptr);
    message_stamp* foreign = message_stamp_instantiate(nullptr);
    foreign->target = other;
    foreign->time = 0.0;
    receiver_receive(r, compile_cstring("mark", nullptr), foreign);
    message_stamp* ours = message_stamp_instantiate(nullptr);
    ours->target = r;
    ours->time = 1000.0 - 0.03;  // 1.3 frames behind the area's start at 44100 Hz
    receiver_receive(r, compile_cstring("mark", nullptr), ours);

    compute(1764, 1000.0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].count, 1764);
    EXPECT_TRUE(marks.empty());
}

TEST_F(AudioEffectParts, EmptyAreaAndMissingRateComputeNoEmptyParts) {
    compute(0, 0.0);
    EXPECT_TRUE(parts.empty());
    self->set_format(self, 0, 1764, 2);
    post_at("mark", 5.0);
    compute(1764, 0.0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].count, 1764);
}

// A switch sent at once is taken by the next compute, which still fills its buffer as it began
// to; the effect is switched from the buffer after.
TEST_F(AudioEffectParts, EffectSwitchedOffLeavesItsMessagesPending) {
    effect* e = &self->base;
    e->send(e, "integer:1 set-mode");
    compute(1764, 0.0);
    EXPECT_EQ(parts.size(), 1u);
    EXPECT_EQ(e->mode, EFFECT_MODE_OFF);
    parts.clear();

    post_at("mark", 5.0);
    post_at("integer:0 set-mode", 5.0);
    compute(1764, 10.0);
    EXPECT_TRUE(parts.empty());
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(e->mode, EFFECT_MODE_OFF);
    EXPECT_EQ(buffer[0], 1.0f);  // the caller's samples stay

    e->send(e, "integer:0 set-mode");
    compute(1764, 20.0);  // takes the switch, evaluates nothing queued
    EXPECT_EQ(e->mode, EFFECT_MODE_ON);
    EXPECT_TRUE(marks.empty());
    compute(1764, 30.0);
    EXPECT_EQ(marks, std::vector<size_t>{0});
}

TEST(AudioEffect, DefaultPartZeroesOnlyItsOwnSamples) {
    audio_effect* e = audio_effect_instantiate(nullptr);
    e->set_format(e, 44100, 8, 2);
    std::vector<float> samples(16, 1.0f);
    audio_area part = {samples.data(), 2, 3};
    e->compute_part(e, &part, 0.0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(samples[i], (i >= 4 && i < 10) ? 0.0f : 1.0f) << i;
    EXPECT_EQ(e->base.get_frame_type(&e->base), get_dictionary()->get_atom(get_dictionary(),
                                                                            "audio_area"));
}

namespace {
int child_formats = 0;
std::vector<double> chain_order;
void child_format(audio_effect* self, int rate, int frames, int channels) {
    ++child_formats;
    audio_effect_set_format(self, rate, frames, channels);
}
void parent_part(audio_effect*, audio_area* part, double) { chain_order.push_back(part->count); }
void child_part(audio_effect*, audio_area* part, double) { chain_order.push_back(-part->count); }
}  // namespace

TEST(ChainedAudioEffect, RendersItselfThenItsChild) {
    chained_audio_effect* chain = chained_audio_effect_instantiate(nullptr);
    audio_effect* child = audio_effect_instantiate(nullptr);
    child->set_format = child_format;
    child->compute_part = child_part;
    chain->base.compute_part = parent_part;

    chain->set_child(chain, child);  // no format yet: nothing forwarded
    EXPECT_EQ(child_formats, 0);
    chain->base.set_format(&chain->base, 44100, 64, 2);
    EXPECT_EQ(child_formats, 1);
    EXPECT_EQ(child->sample_rate, 44100);
    chain->set_child(chain, child);  // with a format: passed on at once
    EXPECT_EQ(child_formats, 2);

    std::vector<float> samples(128);
    audio_area area = {samples.data(), 0, 64};
    chain->base.base.compute(&chain->base.base, &area, 0.0);
    EXPECT_EQ(chain_order, (std::vector<double>{64, -64}));

    // Its queued messages are not evaluated here, but a switch sent at once reaches it.
    effect* e = &chain->base.base;
    e->send(e, "integer:1 set-mode");
    e->compute(e, &area, 0.0);
    EXPECT_EQ(e->mode, EFFECT_MODE_OFF);
    EXPECT_EQ(e->compute, core_effect_compute);
}
