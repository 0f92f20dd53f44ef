/*
 * Drives the launcher screen from bus events: Awake looks up the parts and subscribes four
 * handlers, and OnDestroy unsubscribes them. A stage event moves the main bar in two steps, a jump
 * followed by a half-second tween, with fills and texts computed by LauncherBar from the new stage
 * and m_lastProgress. A tip event opens the panel and rebinds its button, whose press either
 * downloads the application package or quits. Tweens, the button and the download capture Refs
 * instead of raw pointers, since they can outlive the screen.
 */
#include "framework/boot/Launcher.h"

#include <any>

#include "engine/core/Application.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/text/Format.h"
#include "engine/text/ToString.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "framework/boot/LauncherBar.h"
#include "framework/boot/Main.h"
#include "framework/events/EventDispatcher.h"
#include "framework/sdk/SdkManager.h"
#include "framework/util/DebugLogger.h"
#include "engine/core/ComponentRegistry.h"
#include "framework/util/ExtendMethodsCore_Hierarchy.h"
#include "framework/util/FUtil.h"

namespace framework {

namespace {
// The constant matters only for its initializer, which registers the class during static
// initialization under the same name TypeName returns.
const engine::ComponentRegistration kLauncher = engine::ComponentRegistry::Register<Launcher>("Launcher");
}  // namespace

engine::Text* Launcher::desc() const { return m_desc.Get(); }
engine::Node* Launcher::tip() const { return m_tip.Get(); }
engine::Text* Launcher::tipDesc() const { return m_tipDesc.Get(); }
engine::Button* Launcher::sure() const { return m_sure.Get(); }
engine::Image* Launcher::progress() const { return m_progress.Get(); }
engine::Text* Launcher::proPercent() const { return m_proPercent.Get(); }
engine::Text* Launcher::version() const { return m_version.Get(); }
engine::Image* Launcher::slider() const { return m_slider.Get(); }
engine::Text* Launcher::precent() const { return m_precent.Get(); }

void Launcher::Awake() {
    DebugLogger::LogWarning("Launcher..........Onset");
    engine::Node& self = GetNode();
    m_desc = ExtendMethodsCore::GetComponent<engine::Text>(&self, "tips");
    m_tip = ExtendMethodsCore::GetComponent<engine::Node>(&self, "TipPanel");
    m_tipDesc = ExtendMethodsCore::GetComponent<engine::Text>(&self, "TipPanel/box/btBottom/TextContent");
    m_sure = ExtendMethodsCore::GetComponent<engine::Button>(&self, "TipPanel/box/btBottom/TipButton");
    m_progress = ExtendMethodsCore::GetComponent<engine::Image>(&self, "TipPanel/box/btBottom/progress/fillAmount");
    m_proPercent = ExtendMethodsCore::GetComponent<engine::Text>(&self, "TipPanel/box/btBottom/progress/percent");
    m_version = ExtendMethodsCore::GetComponent<engine::Text>(&self, "version");
    m_slider = ExtendMethodsCore::GetComponent<engine::Image>(&self, "Slider/fillAmount");
    m_precent = ExtendMethodsCore::GetComponent<engine::Text>(&self, "Slider/percent");

    // Subscribing comes after the lookups, so no handler can run while the parts are still unset.
    EventDispatcher::AddListener(ProgressConst::UPDATE_LAUNCHER_DESC, NormalHandler(this, &Launcher::OnUpdateDesc));
    EventDispatcher::AddListener(ProgressConst::UPDATE_VERSION_DESC, NormalHandler(this, &Launcher::OnUpdateVersion));
    EventDispatcher::AddListener(ProgressConst::UPDATE_TIP_DESC, NormalHandler(this, &Launcher::OnUpdateTip));
    EventDispatcher::AddListener(ProgressConst::DESTROY_LAUNCHER, VoidHandler(this, &Launcher::OnDestroyThis));
}

// One call drops every listener registered for this object, so a handler added in Awake needs no
// matching line here.
void Launcher::OnDestroy() { EventDispatcher::RemoveAllListeners(this); }

void Launcher::SetFill(float fill) {
    if (engine::Image* slider = m_slider.Get()) slider->SetFillAmount(fill);
}

float Launcher::Fill() const {
    engine::Image* slider = m_slider.Get();
    return slider ? slider->fillAmount() : 0.0f;
}

void Launcher::OnUpdateVersion(Event_* e) {
    if (!e) return;
    FUtil::SetText(m_version.Get(), engine::Format("version:{0}", {e->param1}));
}

void Launcher::OnUpdateDesc(Event_* e) {
    if (!e) return;
    // Anything but a stage fails the handler (the bus hands the failure to the dispatcher).
    const LauncherProgress p = std::any_cast<LauncherProgress>(e->param1);
    if (p != m_lastProgress)
        DebugLogger::LogWarning(engine::Format("Main Launcher loading progress = {0} ", {std::any(LauncherProgressName(p))}));

    // An ordinary stage numbered 2 jumps to 2/8 and tweens to 3/8, which is also where an ordinary
    // stage 3 starts, so consecutive stages join up. After UpdateBundles the jump already lands on
    // the target.
    const float target = LauncherBar::TargetFill(p);
    SetFill(LauncherBar::ImmediateFill(m_lastProgress, p));
    // The label reads the bar back instead of using the computed value; without a bar it shows
    // zero percent.
    FUtil::SetText(m_precent.Get(), LauncherBar::PercentText(Fill()));

    // Completing the running tweens runs their callbacks, which may take the screen away; its
    // parts are read again afterwards, and a launcher that is gone does nothing more.
    engine::Ref<Launcher> self = this;
    engine::Tweens::CompleteAll();
    if (!self) return;
    // A full bar or a repeated stage starts no tween, so repeated UpdateBundles arrivals hold the
    // bar and only refresh the texts.
    if (engine::Image* slider = m_slider.Get(); slider && Fill() != 1.0f && p != m_lastProgress) {
        engine::Ref<engine::Image> bar = slider;
        engine::Ref<engine::Text> percent = m_precent;
        engine::Tweens::To([bar] { return bar ? bar->fillAmount() : 0.0f; },
                           [bar, percent](float v) {
                               if (!bar) return;
                               bar->SetFillAmount(v);
                               FUtil::SetText(percent.Get(), LauncherBar::PercentText(bar->fillAmount()));
                           },
                           target, 0.5f);
    }
    // Stored only now because the log, the jump and the tween condition above all compare against
    // the previous stage.
    m_lastProgress = p;

    std::optional<std::string> detail;
    if (e->param2.has_value()) detail = engine::ToString(e->param2);
    if (LauncherBar::FillsAtOnce(p)) {
        // A tween started above would go on writing the bar and label after this handler returns,
        // so it is completed before the final values are set. Its callbacks may also remove the
        // screen, hence the second check.
        engine::Tweens::CompleteAll();
        if (!self) return;
        SetFill(1.0f);
        FUtil::SetText(m_precent.Get(), LauncherBar::PercentText(Fill()));
        // The fixed text replaces the culture-formatted one, which some cultures write with a
        // space before the sign.
        FUtil::SetText(m_precent.Get(), "100%");
    }
    FUtil::SetText(m_desc.Get(), LauncherBar::Description(p, detail));
}

void Launcher::OnUpdateTip(Event_* e) {
    if (!e) return;
    // The cast throws when param2 holds no bool; doing it first leaves the panel and its button
    // untouched by such an event.
    const bool install = std::any_cast<bool>(e->param2);
    ExtendMethodsCore::SafeActive(m_tip.Get(), true);
    if (engine::Image* bar = m_progress.Get()) ExtendMethodsCore::SafeActive(&bar->GetNode(), false);
    FUtil::SetText(m_tipDesc.Get(), engine::ToString(e->param1));
    m_tipInstalls = install;
    if (engine::Button* sure = m_sure.Get()) {
        // Each tip replaces the previous listener; otherwise one press would run OnSure once for
        // every tip shown so far, with their old install flags.
        sure->onClick.RemoveAllListeners();
        engine::Ref<Launcher> self = this;
        sure->onClick.AddListener([self, install] {
            if (Launcher* launcher = self.Get()) launcher->OnSure(install);
        });
    }
}

// Only an install tip on a mobile platform keeps the panel open and downloads. A plain tip, or an
// install tip on a desktop, closes the panel and quits.
void Launcher::OnSure(bool install) {
    if (install && engine::Application::isMobilePlatform()) {
        // Hiding the button keeps a second press from starting another download.
        if (engine::Button* sure = m_sure.Get()) ExtendMethodsCore::SafeActive(&sure->GetNode(), false);
        if (engine::Image* bar = m_progress.Get()) {
            ExtendMethodsCore::SafeActive(&bar->GetNode(), true);
            bar->SetFillAmount(0);
        }
        FUtil::SetText(m_proPercent.Get(), "0%");
        engine::Ref<engine::Image> bar = m_progress;
        engine::Ref<engine::Text> percent = m_proPercent;
        // remotePath drops the last segment of the base URL, so the package is fetched from beside
        // the bundles folder. Main::Start must have run, as it sets the destination path. A
        // fraction of 0.5 half fills the tip's bar.
        SdkManager::WebRequestInstallApk(Main::remotePath() + "/Tomeva_build/Tomeva.apk", Main::installApkPath(),
                                         [bar, percent](float fraction) {
                                             if (engine::Image* b = bar.Get()) b->SetFillAmount(fraction);
                                             FUtil::SetText(percent.Get(), LauncherBar::PercentText(fraction));
                                         });
    } else {
        ExtendMethodsCore::SafeActive(m_tip.Get(), false);
        SdkManager::QuitGame();
        // Without the app's plugin (a desktop) nobody hears that request; the engine quits.
        if (!engine::Application::isMobilePlatform()) engine::Application::Quit();
    }
}

// Destroys the whole node, not just this component, so the screen's children go with it.
void Launcher::OnDestroyThis() { engine::Destroy(&GetNode()); }

}  // namespace framework
