package com.orvel.photo;

import com.orvel.tomeva.test.FixtureActivity;
import com.orvel.tomeva.test.FixtureScript;

/** Stands in for the app's photo plugin: records each call. */
public final class CallMethod {
    private CallMethod() {}

    public static void init(FixtureActivity activity, String packageName) {
        FixtureScript.record("init(" + (activity != null ? "activity" : "null") + "," + packageName + ")");
    }

    public static int getAndroidVersion() {
        FixtureScript.record("getAndroidVersion()");
        return Integer.parseInt(FixtureScript.get("androidVersion", "33"));
    }

    public static void ShowStatusBar(boolean isShow) {
        FixtureScript.record("ShowStatusBar(" + isShow + ") on " + Thread.currentThread().getName());
    }

    public static void Quit() {
        FixtureScript.record("Quit()");
    }

    public static void InstallApk(String path) {
        FixtureScript.record("InstallApk(" + path + ")");
    }

    public static String GetExternalDataPath(String directoryName) {
        FixtureScript.record("GetExternalDataPath(" + directoryName + ")");
        return FixtureScript.get("externalDataPath", null);
    }
}
