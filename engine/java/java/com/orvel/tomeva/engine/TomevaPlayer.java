package com.orvel.tomeva.engine;

/** The engine's player class as Java code sees it. */
public final class TomevaPlayer {
    /** The current activity; the platform layer (or a test host) sets it. */
    public static Object currentActivity;

    private TomevaPlayer() {}

    /**
     * Queues a message for the scene: delivered at the next frame tick to the handler that a
     * component of the node named {@code node} registered under {@code method}. Any thread.
     */
    public static native void SendMessage(String node, String method, String text);
}
