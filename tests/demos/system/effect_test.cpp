// The effect base: instance numbers, the ON/OFF switch, and "set-mode" by message.
#include "demos/system/effect.h"

#include <string>

#include <gtest/gtest.h>

#include "demos/system/audio_effect.h"
#include "demos/system/demo.h"
#include "demos/system/video_effect.h"
#include "messaging/class.h"
#include "scripting/dictionary.h"
#include "tests/support/log_capture.h"

// Declared here so the test can raise this category's threshold to capture its trace lines.
extern log_category log_category_QUIL_DEMOS_SYSTEM_EFFECT;

namespace {

void own_compute(effect*, void*, double) {}

// The instance name atom's text is a decimal number, so stoul reads the instance's number back.
unsigned instance_number(effect* e) { return std::stoul(atom_get_name(e->instance_name)); }

}  // namespace

// One counter numbers plain, audio and video effects alike, so three consecutive creations get
// consecutive numbers.
TEST(Effect, InstancesAreNumberedInCreationOrderWhateverTheirKind) {
    effect* plain = effect_instantiate(nullptr);
    effect* audio = &audio_effect_instantiate(nullptr)->base;
    effect* video = &argb32_video_effect_instantiate(nullptr)->base;
    EXPECT_EQ(instance_number(audio), instance_number(plain) + 1);
    EXPECT_EQ(instance_number(video), instance_number(plain) + 2);
    EXPECT_EQ(plain->effect_class, class_get("effect"));
    EXPECT_EQ(plain->mode, EFFECT_MODE_ON);
    EXPECT_EQ(plain->saved_compute, nullptr);
    EXPECT_EQ(plain->get_frame_type(plain), nullptr);
    EXPECT_EQ(plain->configure(plain), 1);
    EXPECT_EQ(plain->close(plain), 1);
    EXPECT_EQ(plain->get_duration(plain), 0.0);
}

// The threshold is lowered to LOG_TRACE so set_mode's lines reach the capture, and it is set back
// to LOG_WARNING at the end.
TEST(Effect, SetModeSwitchesComputeOffAndBack) {
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM_EFFECT, LOG_TRACE);
    effect* e = effect_instantiate(nullptr);
    e->compute = own_compute;
    log_capture capture;
    const std::string on = "'effect' setting mode: ON", off = "'effect' setting mode: OFF";

    e->set_mode(e, EFFECT_MODE_ON);  // already ON: only the line
    EXPECT_EQ(e->compute, own_compute);
    EXPECT_EQ(capture.count("QUIL_DEMOS_SYSTEM_EFFECT", LOG_TRACE, on), 1u);

    e->set_mode(e, EFFECT_MODE_OFF);
    // OFF saves the current compute in saved_compute and installs core_effect_compute. A second
    // OFF logs again but keeps own_compute saved, so the later ON can restore it.
    e->set_mode(e, EFFECT_MODE_OFF);  // the second OFF must not keep the empty compute
    EXPECT_EQ(e->compute, core_effect_compute);
    EXPECT_EQ(e->mode, EFFECT_MODE_OFF);
    EXPECT_EQ(e->saved_compute, own_compute);
    EXPECT_EQ(capture.count("QUIL_DEMOS_SYSTEM_EFFECT", LOG_TRACE, off), 2u);

    capture.clear();
    // A mode that is neither ON nor OFF changes nothing and writes no log line.
    e->set_mode(e, 2);  // neither ON nor OFF: ignored, silently
    EXPECT_EQ(e->mode, EFFECT_MODE_OFF);
    EXPECT_EQ(capture.size(), 0u);

    e->set_mode(e, EFFECT_MODE_ON);
    EXPECT_EQ(e->compute, own_compute);
    EXPECT_EQ(e->mode, EFFECT_MODE_ON);
    log_setThreshold(&log_category_QUIL_DEMOS_SYSTEM_EFFECT, LOG_WARNING);
}

TEST(Effect, SendDeliversSetModeAtOnce) {
    effect* e = effect_instantiate(nullptr);
    e->compute = own_compute;
    // The text is evaluated before send returns: integer 1 switches the effect OFF, and integer 0
    // switches it back ON with its compute restored.
    e->send(e, "integer:1 set-mode");
    EXPECT_EQ(e->mode, EFFECT_MODE_OFF);
    e->send(e, "integer:0 set-mode");
    EXPECT_EQ(e->mode, EFFECT_MODE_ON);
    EXPECT_EQ(e->compute, own_compute);
}

TEST(Effect, DemoRouterReachesOneInstanceByNumberOrAllByStar) {
    effect* a = effect_instantiate(nullptr);
    effect* b = effect_instantiate(nullptr);
    demo* d = get_demo();

    // The text names the class "effect" and then an instance by its number, so only `b` is
    // switched. Using * in place of the number reaches every instance of the class.
    std::string to_b = "integer:1 set-mode " + std::string(atom_get_name(b->instance_name)) +
                       " route effect route";
    d->send(d, to_b.c_str());
    EXPECT_EQ(a->mode, EFFECT_MODE_ON);
    EXPECT_EQ(b->mode, EFFECT_MODE_OFF);

    d->send(d, "integer:1 set-mode * route effect route");
    EXPECT_EQ(a->mode, EFFECT_MODE_OFF);
    EXPECT_EQ(b->mode, EFFECT_MODE_OFF);

    d->send(d, "integer:0 set-mode * route effect route");
    EXPECT_EQ(a->mode, EFFECT_MODE_ON);
    EXPECT_EQ(b->mode, EFFECT_MODE_ON);
}

TEST(Effect, SetClassAddsASecondRoute) {
    effect* e = effect_instantiate(nullptr);
    // Joining a new class gives the effect a name there; as the first member of
    // "effect-test-class" it is named "0", and that name routes the message.
    effect_set_class("effect-test-class", e);
    EXPECT_EQ(e->effect_class, class_get("effect-test-class"));
    EXPECT_STREQ(atom_get_name(e->instance_name), "0");
    demo* d = get_demo();
    d->send(d, "integer:1 set-mode 0 route effect-test-class route");
    EXPECT_EQ(e->mode, EFFECT_MODE_OFF);
}

namespace {

// Looks up the name atom by address among the class's instance routes and returns the routed
// receiver, or null when the name has no route.
receiver* routed_child(messaging_class* c, atom* name) {
    router* instances = &c->instances->base;
    ordered_map_result found =
        instances->slots.get(&instances->slots, reinterpret_cast<uintptr_t>(name));
    return found.found ? static_cast<router_slot*>(found.value)->child : nullptr;
}

}  // namespace

// A retired effect must not stay routed: a later broadcast would walk freed memory.
TEST(Effect, RetiredEffectsLeaveEveryClassTheyWereIn) {
    struct kind {
        const char* name;
        effect* (*make)();
    };
    const kind kinds[] = {
        {"plain", [] { return effect_instantiate(nullptr); }},
        {"audio", [] { return &audio_effect_instantiate(nullptr)->base; }},
        {"video", [] { return &argb32_video_effect_instantiate(nullptr)->base; }},
        {"in a second class", [] {
             effect* e = effect_instantiate(nullptr);
             effect_set_class("effect-retire-class", e);
             return e;
         }},
    };
    messaging_class* effects = class_get("effect");
    messaging_class* second = class_get("effect-retire-class");
    effect* live = effect_instantiate(nullptr);
    demo* d = get_demo();
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // The counter before creation is the number the new effect receives, which the assert
        // below confirms.
        uint32_t before = effects->counter;
        effect* e = k.make();
        atom* name = get_dictionary()->new_number_atom(get_dictionary(), before);
        ASSERT_EQ(routed_child(effects, name), &e->base.base);
        // Only the kind that joined the second class has its instance name there, so only that
        // kind is checked in it.
        atom* second_name = e->effect_class == second ? e->instance_name : nullptr;
        object_retire(e);
        EXPECT_EQ(routed_child(effects, name), nullptr);
        if (second_name) {
            EXPECT_EQ(routed_child(second, second_name), nullptr);
        }
        // The broadcast reaches the live effect and nothing that was retired.
        d->send(d, "integer:1 set-mode * route effect route");
        d->send(d, "integer:1 set-mode * route effect-retire-class route");
        EXPECT_EQ(live->mode, EFFECT_MODE_OFF);
        d->send(d, "integer:0 set-mode * route effect route");
        EXPECT_EQ(live->mode, EFFECT_MODE_ON);
    }
    // Retired last, after every broadcast has gone through.
    object_retire(live);
}
