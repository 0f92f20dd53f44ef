package com.orvel.tomeva.test;

import com.orvel.tomeva.engine.TomevaPlayer;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** What the fixture plugins record and what the tests tell them to answer. */
public final class FixtureScript {
    private static final List<String> calls = new ArrayList<>();
    private static final Map<String, String> values = new HashMap<>();

    private FixtureScript() {}

    public static synchronized void record(String call) {
        calls.add(call);
    }

    /** The recorded calls, one a line, and forgets them. */
    public static synchronized String takeCalls() {
        String joined = String.join("\n", calls);
        calls.clear();
        return joined;
    }

    public static synchronized void set(String key, String value) {
        values.put(key, value);
    }

    public static synchronized String get(String key, String fallback) {
        return values.getOrDefault(key, fallback);
    }

    public static synchronized void reset() {
        calls.clear();
        values.clear();
    }

    public static void installActivity() {
        TomevaPlayer.currentActivity = new FixtureActivity();
    }

    public static void drainUiThread() throws Exception {
        ((FixtureActivity) TomevaPlayer.currentActivity).drain();
    }

    public static void send(String node, String method, String text) {
        TomevaPlayer.SendMessage(node, method, text);
    }

    /** Sends from a thread of its own, as a plugin's callback would, and waits for it. */
    public static void sendFromThread(String node, String method, String text) throws InterruptedException {
        Thread t = new Thread(() -> TomevaPlayer.SendMessage(node, method, text), "fixture-sender");
        t.start();
        t.join();
    }

    /** Sends a text of `length` characters: `prefix` followed by spaces. */
    public static void sendLong(String node, String method, String prefix, int length) {
        StringBuilder b = new StringBuilder(length);
        b.append(prefix);
        while (b.length() < length) b.append(' ');
        TomevaPlayer.SendMessage(node, method, b.toString());
    }

    /** Sends the messages of a script "Method=text;Method=text" to `node`, in order. */
    public static void sendScript(String node, String script) {
        if (script == null || script.isEmpty()) return;
        for (String part : script.split(";")) {
            int eq = part.indexOf('=');
            TomevaPlayer.SendMessage(node, eq < 0 ? part : part.substring(0, eq), eq < 0 ? "" : part.substring(eq + 1));
        }
    }
}
