package com.orvel.tomeva.test;

import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

/** Plays the activity: runOnUiThread hands the runnable to a Java thread of its own. */
public final class FixtureActivity {
    private final ExecutorService ui = Executors.newSingleThreadExecutor(r -> {
        Thread t = new Thread(r, "fixture-ui");
        t.setDaemon(true);
        return t;
    });

    public void runOnUiThread(Runnable action) {
        FixtureScript.record("runOnUiThread");
        ui.execute(action);
    }

    void drain() throws Exception {
        ui.submit(() -> {}).get();
    }
}
