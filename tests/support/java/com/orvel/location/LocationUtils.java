package com.orvel.location;

import com.orvel.tomeva.test.FixtureScript;

/** Stands in for the app's location plugin; answers with the scripted "location" messages. */
public final class LocationUtils {
    public LocationUtils() {
        FixtureScript.record("new LocationUtils");
    }

    public void getLocationLL() {
        FixtureScript.record("getLocationLL()");
        FixtureScript.sendScript("LocationSdkManager", FixtureScript.get("location", ""));
    }
}
